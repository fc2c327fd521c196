// Failure and warning reporting shared by every part of the model.
#pragma once

#include <exception>
#include <locale>
#include <sstream>
#include <string>

// Hook called at every error site before anything is written; a platform may
// print a call stack here.
void print_backtrace();

// Writes "ERROR: " + message + end of line to stderr, flushes, and throws
// std::runtime_error("ISP Model Error"). The exception never carries the
// message: callers tell failures apart only by what stderr shows.
[[noreturn]] void report_error(const std::string& message);

// True for the exception that report_error throws: its message is already on
// stderr. Any other exception comes from the standard library and carries its
// own text.
bool is_model_error(const std::exception& e);

// Writes the "ERROR: " line of an exception that the model did not report
// itself, so that the last error line on stderr always belongs to the failure
// that ends a call. Writes nothing for a failure the model has reported.
void report_unreported(const std::exception& e);

// Writes "WARNING: " + message + end of line to stderr; processing goes on.
void report_warning(const std::string& message);

// Stream forms: MODEL_ERROR("Wrong size " << n); MODEL_WARNING("...");
// Numbers come out in plain digits whatever global locale the host installed.
#define MODEL_REPORT_(report, stream_expr)              \
    do {                                                \
        std::ostringstream model_report_os_;            \
        model_report_os_.imbue(std::locale::classic()); \
        model_report_os_ << stream_expr;                \
        report(model_report_os_.str());                 \
    } while (0)

#define MODEL_ERROR(stream_expr) MODEL_REPORT_(::report_error, stream_expr)
#define MODEL_WARNING(stream_expr) MODEL_REPORT_(::report_warning, stream_expr)
