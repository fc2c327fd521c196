// Runs a step of a test in a child process, so that the limits it needs (the largest file the
// process may write, its address space), the signal settings that go with them, the user it runs
// as and what it mounts stay there.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace child_process {

struct Limits {
    // The largest file the child may write, in bytes; 0: no limit. A write beyond it fails with
    // the system's "File too large" instead of ending the child.
    rlim_t file_bytes = 0;
    // Address space the child may add to what it has mapped already, in bytes; 0: no limit.
    rlim_t more_address_space = 0;
};

struct Outcome {
    int exit_code = -1;  // -1: the child did not exit by itself
    std::string err;     // what the child wrote to stderr
};

// Exit code of a child that cannot set up what its step needs; the test then skips.
constexpr int kCannotSetUp = 77;

// The user a child of the superuser becomes so that permissions hold for it: "nobody", or that
// user's usual ids where the system has no such user.
inline uid_t unprivileged_uid() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}
inline gid_t unprivileged_gid() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_gid : 65534;
}

// Leaves the superuser for the unprivileged user, for good; a child of any other user is one
// already. False when that fails.
inline bool drop_privileges() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(unprivileged_gid()) == 0 &&
           setuid(unprivileged_uid()) == 0;
}

// Writes text to a file of the system in one write; false when that fails.
inline bool write_system_file(const char* path, const std::string& text) {
    std::ofstream file(path);
    return static_cast<bool>(file << text << std::flush);
}

// Gives the child a mount table of its own, so that what it mounts goes with it. A child of any
// other user than the superuser gets it inside a user namespace of its own, where its user and
// group keep their ids. False where the system refuses.
inline bool own_mounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(geteuid());
        const std::string gid = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !write_system_file("/proc/self/setgroups", "deny") ||
            !write_system_file("/proc/self/uid_map", uid + ' ' + uid + " 1") ||
            !write_system_file("/proc/self/gid_map", gid + ' ' + gid + " 1"))
            return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether address space limits work here: the address sanitizer maps far more than it uses and
// ends the process when a mapping fails.
inline bool address_space_limits_work() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
    return !__has_feature(address_sanitizer);
#else
    return true;
#endif
}

// Bytes of address space the process has mapped.
inline rlim_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Runs body() in a child process under limits, its stderr going to err_file; the child's exit
// code is what body returns. The child leaves without running the parent's exit handlers.
template <class Body>
Outcome run(const std::string& err_file, const Limits& limits, Body&& body) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
        close(fd);
        if (limits.file_bytes != 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limits.file_bytes, limits.file_bytes};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(126);
        }
        if (limits.more_address_space != 0) {
            const rlim_t as = mapped_bytes() + limits.more_address_space;
            const rlimit r{as, as};
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(126);
        }
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(code);
    }
    Outcome outcome;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    std::ifstream in(err_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    outcome.err = text.str();
    std::remove(err_file.c_str());
    return outcome;
}

}  // namespace child_process
