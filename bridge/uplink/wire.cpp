#include "uplink/wire.h"

#include <algorithm>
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

// keyMask shows the key's first 6 bytes.
constexpr std::size_t maskLeadBytes = 6;

bool isWhiteSpace(char32_t c) {
    // The White_Space property of the Unicode Character Database.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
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

std::size_t reasonReadBytes(std::string_view key) {
    // A copy that begins at the reason's last byte ends key.size() - 1 bytes past it.
    return key.empty() ? reasonBytes : reasonBytes + key.size() - 1;
}

std::string refusalText(int status, std::string_view body, std::string_view key) {
    std::string out = "Le serveur refuse (";
    out += std::to_string(status);
    out += ") : ";
    const std::size_t cut = std::min(body.size(), reasonBytes);
    if (key.empty()) {
        out += trimUnicodeSpace(body.substr(0, cut));
        return out;
    }
    const std::string mask = keyMask(key);
    std::string reason;
    std::size_t from = 0;  // the first byte of the answer not yet written
    for (std::size_t at; (at = body.find(key, from)) != std::string_view::npos && at < cut;) {
        reason += body.substr(from, at - from);
        reason += mask;
        from = at + key.size();
    }
    const std::string_view rest = from < cut ? body.substr(from, cut - from) : std::string_view{};
    // The reason's end, white space aside, may be a start of the key: cut there by the read, or
    // ending so in the server's own text. Up to the mask's own first bytes it tells nothing more.
    const std::string_view core = trimUnicodeSpace(rest);
    const std::size_t coreEnd = core.empty() ? 0 : static_cast<std::size_t>(core.data() - rest.data()) + core.size();
    std::size_t startOfKey = 0;
    for (std::size_t n = std::min(core.size(), key.size() - 1); n > maskLeadBytes; --n) {
        if (core.ends_with(key.substr(0, n))) {
            startOfKey = n;
            break;
        }
    }
    if (startOfKey) {
        reason += rest.substr(0, coreEnd - startOfKey);
        reason += mask;
    } else {
        reason += rest;
    }
    out += trimUnicodeSpace(reason);
    return out;
}
