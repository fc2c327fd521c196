// A directory of one test's own in the system's temporary directory, named
// after the test process and the test (<prefix>_<pid>_<suite>_<test>), so that
// tests running side by side never share one. It is empty when the fixture
// starts and is removed with everything in it when the fixture goes, whether
// the test passed or failed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix) : path_(make_path(prefix)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;  // nothing to report to once the test is over
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    static std::filesystem::path make_path(const std::string& prefix) {
        std::string name = prefix + "_" + std::to_string(::getpid());
        if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
            name += std::string("_") + info->test_suite_name() + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold '/'
        return std::filesystem::temp_directory_path() / name;
    }

    std::filesystem::path path_;
};
