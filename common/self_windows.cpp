#include "common/self.h"

#include <cstdlib>
#include <windows.h>

#include "common/winstr.h"

std::optional<std::string> ownExePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A full buffer means the path was cut (the call does not say so on every Windows version).
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        if (buf.size() >= 32768) return std::nullopt;  // longer than any Windows path
        buf.resize(buf.size() * 2);
    }
}

unsigned long ownProcessId() { return GetCurrentProcessId(); }

std::string envValue(const char* name) {
    const auto wname = widen(name);
    if (!wname) return {};
    const DWORD n = GetEnvironmentVariableW(wname->c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    v.resize(GetEnvironmentVariableW(wname->c_str(), v.data(), n));
    return narrow(v);
}

void endProcess(int code) { std::_Exit(code); }
