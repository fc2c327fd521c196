#include "model/crossplatform.h"

#include <iostream>
#include <stdexcept>

void print_backtrace() {}

void report_error(const std::string& message) {
    print_backtrace();
    std::cerr << "ERROR: " << message << std::endl;
    throw std::runtime_error("ISP Model Error");
}

void report_warning(const std::string& message) {
    std::cerr << "WARNING: " << message << std::endl;
}
