// Failure and warning reporting shared by every part of the model.
#pragma once

#include <sstream>
#include <string>

// Hook called at every error site before anything is written; a platform may
// print a call stack here.
void print_backtrace();

// Writes "ERROR: " + message + end of line to stderr, flushes, and throws
// std::runtime_error("ISP Model Error"). The exception never carries the
// message: callers tell failures apart only by what stderr shows.
[[noreturn]] void report_error(const std::string& message);

// Writes "WARNING: " + message + end of line to stderr; processing goes on.
void report_warning(const std::string& message);

// Stream forms: MODEL_ERROR("Wrong size " << n); MODEL_WARNING("...");
#define MODEL_ERROR(stream_expr)               \
    do {                                       \
        std::ostringstream model_error_os_;    \
        model_error_os_ << stream_expr;        \
        ::report_error(model_error_os_.str()); \
    } while (0)

#define MODEL_WARNING(stream_expr)                 \
    do {                                           \
        std::ostringstream model_warning_os_;      \
        model_warning_os_ << stream_expr;          \
        ::report_warning(model_warning_os_.str()); \
    } while (0)
