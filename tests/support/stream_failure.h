// The text the standard library gives a failed stream operation, for expected messages that
// quote it (it differs between standard libraries).
#pragma once

#include <ios>
#include <sstream>
#include <string>

inline std::string stream_failure_text() {
    std::istringstream s;
    s.exceptions(std::ios::failbit);
    try {
        s.setstate(std::ios::failbit);
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return std::string();
}
