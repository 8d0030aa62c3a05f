#include "support/test_image.h"

std::vector<uint8_t> test_image(size_t length) {
    std::vector<uint8_t> image(length);
    uint32_t state = 0x2545F491;
    for (uint8_t& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return image;
}
