// UTF-8 decoding, strict: the one decoder behind the JSON text writer and the trimming of a show
// server's answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct utf8Char {
    char32_t c;
    std::size_t length;  // 1 to 4 bytes
};

// The code point of the valid UTF-8 sequence that starts at s[i], if it is one. Overlong forms,
// UTF-16 surrogates, code points beyond U+10FFFF and cut sequences are not.
std::optional<utf8Char> decodeUtf8(std::string_view s, std::size_t i);
