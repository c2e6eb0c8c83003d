#include "common/idna.h"

#include <windows.h>

#include "common/winstr.h"

std::optional<std::string> idnaHost(std::string_view utf8) {
    const auto wide = widen(utf8);
    if (!wide || wide->empty()) return std::nullopt;
    const int size = static_cast<int>(wide->size());
    const int n = IdnToAscii(0, wide->c_str(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring ascii(static_cast<std::size_t>(n), L'\0');
    if (IdnToAscii(0, wide->c_str(), size, ascii.data(), n) <= 0) return std::nullopt;
    return narrow(ascii);
}
