// Memory image readers: the input after its first four bytes is an image file, loaded as
// hex text and as raw bytes at the address those four bytes give (little-endian).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "model/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_model_streams();
    static const fuzz::ScratchDir dir;
    static const std::string image = dir.file("image");

    fuzz::Reader in(data, size);
    const uint32_t address = in.number(4);
    const std::string bytes = in.rest();
    fuzz::write_file(image, bytes.data(), bytes.size());

    for (const bool text : {true, false}) {
        Memory memory;
        fuzz::run_model([&] {
            memory.load(image, address, text);
            // Read back what the image stored, through the word access.
            for (const Memory::Chunk* c = memory.chunks(); c != nullptr; c = c->next) {
                (void)memory.read32(c->addr);
                (void)memory.read32(static_cast<uint32_t>(c->end() - 1));
            }
        });
    }
    return 0;
}
