#include "model/crossplatform.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

constexpr char kModelErrorText[] = "ISP Model Error";

// Writes one message line whole: the standard error stream writes through the C stream, whose
// lock keeps the lines of other threads before or after it. Takes the text as it stands: after
// an allocation failure there may be no memory for a copy.
void write_line(const char* prefix, const char* message, std::size_t length) {
    struct Locked {
        Locked() { flockfile(stderr); }
        ~Locked() { funlockfile(stderr); }
    } locked;
    std::cerr << prefix;
    std::cerr.write(message, static_cast<std::streamsize>(length));
    std::cerr << std::endl;
}

void write_error_line(const char* message, std::size_t length) {
    print_backtrace();
    write_line("ERROR: ", message, length);
}

}  // namespace

void print_backtrace() {}

void report_error(const std::string& message) {
    write_error_line(message.data(), message.size());
    throw std::runtime_error(kModelErrorText);
}

bool is_model_error(const std::exception& e) {
    return dynamic_cast<const std::runtime_error*>(&e) != nullptr &&
           std::strcmp(e.what(), kModelErrorText) == 0;
}

void report_unreported(const std::exception& e) {
    if (!is_model_error(e)) write_error_line(e.what(), std::strlen(e.what()));
}

void report_warning(const std::string& message) {
    write_line("WARNING: ", message.data(), message.size());
}

bool open_for_reading(std::ifstream& in, const std::string& path, std::ios::openmode mode) {
    const std::ios::iostate armed = in.exceptions();
    in.exceptions(std::ios::goodbit);
    in.imbue(std::locale::classic());
    // A name with a NUL byte in it names no file (the system would see only its start).
    if (path.find('\0') == std::string::npos) in.open(path, mode | std::ios::in);
    // A first look reads a byte; only a read error, not the end of an empty
    // file, makes the path unreadable.
    const bool readable = in.is_open() && (in.peek(), !in.bad());
    if (!readable && in.is_open()) in.close();
    in.clear();
    in.exceptions(armed);
    return readable;
}

FileId regular_file_id(const std::string& path) {
    struct stat st;
    if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return FileId();
    return FileId{true, static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino)};
}
