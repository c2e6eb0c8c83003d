#include "common/netif.h"

#include <bit>

std::uint8_t prefixLength(std::span<const std::uint8_t> mask) {
    unsigned bits = 0;
    for (const std::uint8_t b : mask) {
        const int ones = std::countl_one(b);
        bits += static_cast<unsigned>(ones);
        if (ones < 8) break;
    }
    return static_cast<std::uint8_t>(bits);
}
