#include "model/crossplatform.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

constexpr char kModelErrorText[] = "ISP Model Error";

// Takes the text as it stands: after an allocation failure there may be no
// memory for a copy.
void write_error_line(const char* message) {
    print_backtrace();
    std::cerr << "ERROR: " << message << std::endl;
}

}  // namespace

void print_backtrace() {}

void report_error(const std::string& message) {
    write_error_line(message.c_str());
    throw std::runtime_error(kModelErrorText);
}

bool is_model_error(const std::exception& e) {
    return dynamic_cast<const std::runtime_error*>(&e) != nullptr &&
           std::strcmp(e.what(), kModelErrorText) == 0;
}

void report_unreported(const std::exception& e) {
    if (!is_model_error(e)) write_error_line(e.what());
}

void report_warning(const std::string& message) {
    std::cerr << "WARNING: " << message << std::endl;
}

bool open_for_reading(std::ifstream& in, const std::string& path, std::ios::openmode mode) {
    const std::ios::iostate armed = in.exceptions();
    in.exceptions(std::ios::goodbit);
    in.imbue(std::locale::classic());
    in.open(path, mode | std::ios::in);
    // A first look reads a byte; only a read error, not the end of an empty
    // file, makes the path unreadable.
    const bool readable = in.is_open() && (in.peek(), !in.bad());
    if (!readable && in.is_open()) in.close();
    in.clear();
    in.exceptions(armed);
    return readable;
}
