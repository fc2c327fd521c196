#include "model/crossplatform.h"

#include <cstring>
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
