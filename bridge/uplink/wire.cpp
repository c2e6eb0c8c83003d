#include "uplink/wire.h"

#include <cstdint>
#include <optional>

#include "common/json_text.h"
#include "common/utf8.h"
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

// The valid UTF-8 sequence that ends exactly at the end of s, if there is one.
std::optional<utf8Char> decodeLast(std::string_view s) {
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        const std::size_t i = s.size() - n;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const auto d = decodeUtf8(s, i);
        if (d && d->length == n) return d;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto d = decodeUtf8(bytes, 0);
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
