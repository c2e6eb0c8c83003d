#include <windows.h>

#include "state/settings.h"
#include "winstr.h"

std::string cfgPath() {
    std::string dir = ".";
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (n > 1) {
        std::wstring v(n, L'\0');
        v.resize(GetEnvironmentVariableW(L"APPDATA", v.data(), n));
        if (!v.empty()) dir = narrow(v);
    }
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + "TavrinsLight\\pont.json";
}
