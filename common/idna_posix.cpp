#include "common/idna.h"

#include <idn2.h>

#include <memory>

std::optional<std::string> idnaHost(std::string_view utf8) {
    // Nontransitional processing, as browsers do ("ß" stays "ß" and is encoded, not mapped to "ss").
    const std::string in(utf8);
    if (in.find('\0') != std::string::npos) return std::nullopt;
    char* out = nullptr;
    if (idn2_to_ascii_8z(in.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) return std::nullopt;
    const std::unique_ptr<char, decltype(&idn2_free)> owned(out, idn2_free);
    return std::string(out);
}
