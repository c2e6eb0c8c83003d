#include "common/utf8.h"

std::optional<utf8Char> decodeUtf8(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(i);
    if (c < 0x80) return utf8Char{c, 1};
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1))
        return utf8Char{static_cast<char32_t>((c & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2};
    if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
        const char32_t v = (c & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;  // overlong, surrogate
        return utf8Char{v, 3};
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        const char32_t v = (c & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
        if (v < 0x10000 || v > 0x10FFFF) return std::nullopt;  // overlong, beyond Unicode
        return utf8Char{v, 4};
    }
    return std::nullopt;
}
