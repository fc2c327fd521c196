// Register access from outside: writes by address (address, values and masks), writes and
// name look-ups by name (name and value text), then the dump.
//
// Input: a count byte k, then k address writes, each a little-endian 32-bit address, a
// byte giving the word count (1 to 4) and that many 32-bit value and mask pairs. The rest
// is text: its first line is the dump's name filter, every further line a name, a blank
// and the value text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "model/top.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_model_streams();
    fuzz::Reader in(data, size);
    Top top;

    const unsigned writes = in.byte();
    for (unsigned k = 0; k < writes && in.more(); ++k) {
        const uint32_t address = in.number(4);
        const unsigned count = 1 + in.byte() % 4;
        std::vector<unsigned> values(count), masks(count);
        for (unsigned i = 0; i < count; ++i) {
            values[i] = in.number(4);
            masks[i] = in.number(4);
        }
        fuzz::run_model([&] { top.write_config(values.data(), masks.data(), address, count); });
    }

    std::istringstream text(in.rest());
    std::string filter, line;
    std::getline(text, filter);
    while (std::getline(text, line)) {
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        fuzz::run_model([&] { (void)top.config.item(name); });
        fuzz::run_model([&] { top.write_config(name, value); });
    }

    fuzz::run_model([&] {
        std::ostringstream dump;
        top.read_config(dump, filter);
        top.read_config(dump, "");
    });
    return 0;
}
