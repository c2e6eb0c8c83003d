#include "uplink/wire.h"

#include <cstdint>
#include <optional>

#include "state/json_text.h"
#include "state/state.h"

std::string frameBody(const frame& f, std::string_view key) {
    std::string out = "{\"ch\":[";
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(f[i]);
    }
    out += "],\"key\":";
    appendJsonString(out, key);
    out += '}';
    return out;
}

std::string frameURL(std::string_view server) {
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    std::string url(server);
    url += "/api/v1/public/light/bridge/frame";
    return url;
}

namespace {

bool isWhiteSpace(char32_t c) {
    // The White_Space property of the Unicode Character Database.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

struct decoded {
    char32_t c;
    std::size_t length;
};

// The code point of the valid UTF-8 sequence that starts at s[i], if it is one.
std::optional<decoded> decodeAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(i);
    if (c < 0x80) return decoded{c, 1};
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1))
        return decoded{static_cast<char32_t>((c & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2};
    if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
        const char32_t v = (c & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
        return decoded{v, 3};
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        const char32_t v = (c & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
        if (v < 0x10000 || v > 0x10FFFF) return std::nullopt;
        return decoded{v, 4};
    }
    return std::nullopt;
}

// The valid UTF-8 sequence that ends exactly at the end of s, if there is one.
std::optional<decoded> decodeLast(std::string_view s) {
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        const std::size_t i = s.size() - n;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const auto d = decodeAt(s, i);
        if (d && d->length == n) return d;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto d = decodeAt(bytes, 0);
        if (!d || !isWhiteSpace(d->c)) break;
        bytes.remove_prefix(d->length);
    }
    while (!bytes.empty()) {
        const auto d = decodeLast(bytes);
        if (!d || !isWhiteSpace(d->c)) break;
        bytes.remove_suffix(d->length);
    }
    return bytes;
}

std::string refusalText(int status, std::string_view body, std::string_view key) {
    std::string out = "Le serveur refuse (";
    out += std::to_string(status);
    out += ") : ";
    std::string_view text = trimUnicodeSpace(body);
    if (!key.empty()) {
        const std::string mask = keyMask(key);
        for (std::size_t at; (at = text.find(key)) != std::string_view::npos;) {
            out += text.substr(0, at);
            out += mask;
            text.remove_prefix(at + key.size());
        }
    }
    out += text;
    return out;
}
