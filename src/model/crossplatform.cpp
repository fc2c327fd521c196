#include "model/crossplatform.h"

#include <cstdio>
#include <cstring>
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
