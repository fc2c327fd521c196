// Fixture for script runs: a scratch directory, a small top level whose graph is
// pipe_start -> pass (output slot 1), and helpers to write scripts and frames.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "model/mem.h"
#include "model/module.h"
#include "script/parser.h"
#include "support/scratch_dir.h"

namespace script_test {

// Hands its input on, captured under its name; remembers the unit numbers it saw.
class Pass : public ModuleCore {
  public:
    Pass() : ModuleCore("pass") {}
    bool process(int, const ProcScript& s, unsigned, Config&, const Frames& in,
                 Frames& out) override {
        units.push_back(s.unit_number);
        inputs.push_back(in.size());
        out = in;
        save_frames(s, out);
        return true;
    }
    std::vector<unsigned> units;
    std::vector<size_t> inputs;
};

class PassTop : public TopLevel {
  public:
    PassTop() : TopLevel(irq) {
        pipe_start.set_next_module(pass, -1, {-1});
        pass.output_pos = 1;
    }
    Interrupt irq;
    Pass pass;
};

inline FrameB<int> frame(uint64_t w, uint64_t h, uint64_t l, uint8_t depth, int first) {
    FrameB<int> f(w, h, l, depth);
    for (uint64_t i = 0; i < f.data.size(); ++i) f.data[i] = first + static_cast<int>(i);
    return f;
}

class ScriptRun : public ::testing::Test {
  protected:
    struct Result {
        bool threw = false;
        std::string what;  // text of the exception that ended the run
        std::string err;   // everything written to stderr
        std::string out;   // the output script
    };

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

    void write_frames(const std::string& name, const std::vector<FrameB<int>>& frames) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        for (size_t i = 0; i < frames.size(); ++i) frames[i].save(path(name), i != 0, 0);
    }

    std::vector<FrameB<int>> read_frames(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        in.exceptions(std::ios::failbit | std::ios::badbit);
        std::vector<FrameB<int>> frames;
        while (in.peek() != std::ifstream::traits_type::eof()) {
            frames.emplace_back();
            frames.back().load(in);
        }
        return frames;
    }

    // Runs script `name` into "out.txt", on `on` or else on the fixture's top level.
    Result run_file(const std::string& name, TopLevel* on = nullptr) {
        Result r;
        testing::internal::CaptureStderr();
        try {
            parser_process(path(name).c_str(), path("out.txt").c_str(), false, false,
                           on != nullptr ? *on : top, memory);
        } catch (const std::exception& e) {
            r.threw = true;
            r.what = e.what();
        }
        r.err = testing::internal::GetCapturedStderr();
        r.out = read("out.txt");
        return r;
    }

    Result run(const std::string& text, TopLevel* on = nullptr) {
        write("s.txt", text);
        return run_file("s.txt", on);
    }

    ScratchDir scratch{"quorix_script"};
    std::string dir = scratch.path().string();
    PassTop top;
    Memory memory;
};

}  // namespace script_test
