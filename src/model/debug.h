// Process-wide number of the processing unit being worked on.
#pragma once

#include <string>

void set_current_unit_number(unsigned unit_number);
std::string get_current_unit_number();
