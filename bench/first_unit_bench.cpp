// The first unit of a process: a one-frame script (the example's coefficients, sizes and
// increments, `indata` of a 16-bit 1920x1080 12-bit RGB frame file, `outdata`, `process`) and
// a ten-frame script, each run by quorix-run as a fresh process, beside the same job as a
// one-shot program of a peer resizer (peer_oneshot) and beside warm units in this process.
// Rounds are interleaved, so that a busy machine slows every side alike; the figures are
// medians and their ratios.
//
//   first_unit_bench [ROUNDS [QUORIX_RUN]]
//
// ROUNDS defaults to 15; QUORIX_RUN, to the quorix-run of this build, may name another build's
// (whose library then serves the fresh processes). The files go to a folder beside the program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "unit_setup.h"

extern char** environ;

namespace {

using namespace unit_bench;

constexpr uint16_t kInWidth = 1920, kInHeight = 1080, kOutWidth = 1280, kOutHeight = 720;
constexpr int kTenFrames = 10;

// Runs argv as a fresh process with its output streams discarded; its wall time in seconds,
// or a negative value when it fails.
double run_process(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    const double t = seconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The register writes of both scripts: the example's coefficient sets, sizes and increments.
std::string program_lines() {
    return "script " QUORIX_BENCH_COEFFS
           "\n"
           "wr i_rescaler.config.res_width 780\n"
           "wr i_rescaler.config.res_height 438\n"
           "wr i_rescaler.config.res_owidth 500\n"
           "wr i_rescaler.config.res_oheight 2D0\n"
           "wr i_rescaler.config.res_hfilt_tinc 180000\n"
           "wr i_rescaler.config.res_vfilt_tinc 180000\n";
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string quorix_run = argc > 2 ? argv[2] : QUORIX_BENCH_RUN;
    const std::string dir = QUORIX_BENCH_WORK_DIR;
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;

    // The input: pseudo-random 12-bit samples, in 16-bit samples on file.
    FrameB<int> frame(kInWidth, kInHeight, kLayers, kDepth);
    std::mt19937 rng(1);
    for (int& v : frame.data) v = static_cast<int>(rng() & 0xFFF);
    frame.save(dir + "/in.frm");
    const std::string program = program_lines();
    write_text(dir + "/program.txt", program);
    write_text(dir + "/one.txt", program + "indata in.frm\noutdata out.frm\nprocess\n");
    std::string ten = program;
    for (int i = 0; i < kTenFrames; ++i) ten += "indata in.frm\noutdata out_${num}.frm\nprocess\n";
    write_text(dir + "/ten.txt", ten);

    // Warm units in this process: the same registers, the same frame through the C interface.
    std::vector<int32_t> interleaved(frame.data.size());
    frame.copy_layered_data_to(interleaved.data(), interleaved.size() * 4);
    HostFrames host(kInWidth, kInHeight, kOutWidth, kOutHeight);
    host.in_samples = interleaved;
    host.in.data = host.in_samples.data();
    quorix_reset();
    if (quorix_process_script((dir + "/program.txt").c_str(), (dir + "/program.out").c_str(), 0,
                              0) != 0 ||
        !host.run() || !host.run())
        return 1;

    const std::vector<std::string> one{quorix_run, dir + "/one.txt", dir + "/one.out"};
    const std::vector<std::string> ten_run{quorix_run, dir + "/ten.txt", dir + "/ten.out"};
#ifdef QUORIX_BENCH_PEER
    const std::vector<std::string> peer{QUORIX_BENCH_PEER, dir + "/in.frm", dir + "/peer.frm"};
#endif
    std::printf("load average before: %s\n", load_average().c_str());
    std::vector<double> t_one, t_ten, t_peer, t_warm;
    for (int r = 0; r < rounds + 1; ++r) {
        const double a = run_process(one);
        const double b = run_process(ten_run);
#ifdef QUORIX_BENCH_PEER
        const double c = run_process(peer);
#else
        const double c = 0;
#endif
        std::vector<double> warm;
        for (int k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            if (!host.run()) return 1;
            warm.push_back(seconds_since(start));
        }
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "a measured process failed\n");
            return 1;
        }
        if (r == 0) continue;  // the files and the programs reach the page cache
        t_one.push_back(a);
        t_ten.push_back(b / kTenFrames);
        t_peer.push_back(c);
        t_warm.push_back(median(warm));
    }
    quorix_reset();
    std::printf("load average after:  %s\n", load_average().c_str());
    const double one_ms = median(t_one) * 1e3, ten_ms = median(t_ten) * 1e3,
                 warm_ms = median(t_warm) * 1e3;
    std::printf("warm unit, in process:          %7.2f ms\n", warm_ms);
    std::printf("one-frame script, fresh process: %7.2f ms\n", one_ms);
    std::printf("ten-frame script, per unit:      %7.2f ms\n", ten_ms);
#ifdef QUORIX_BENCH_PEER
    const double peer_ms = median(t_peer) * 1e3;
    std::printf("one-shot peer, fresh process:    %7.2f ms\n", peer_ms);
#endif
    std::printf("one_frame_per_warm=%.3f ten_frame_unit_per_warm=%.3f", one_ms / warm_ms,
                ten_ms / warm_ms);
#ifdef QUORIX_BENCH_PEER
    std::printf(" one_frame_per_peer=%.3f", one_ms / peer_ms);
#endif
    std::printf("\n");
    return 0;
}
