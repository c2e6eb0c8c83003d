#include "common/registry.h"

#include <windows.h>

#include "common/winstr.h"

namespace {
std::error_code code(LSTATUS status) { return {static_cast<int>(status), std::system_category()}; }
std::error_code badName() { return code(ERROR_INVALID_NAME); }

bool missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

std::error_code setValue(std::string_view key, std::string_view name, DWORD type, const void* data, DWORD bytes) {
    const auto wkey = widen(key), wname = widen(name);
    if (!wkey || !wname) return badName();
    HKEY h = nullptr;
    LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, wkey->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                nullptr, &h, nullptr);
    if (s != ERROR_SUCCESS) return code(s);
    s = RegSetValueExW(h, wname->c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(h);
    return s == ERROR_SUCCESS ? std::error_code() : code(s);
}
}  // namespace

std::error_code regSetText(std::string_view key, std::string_view name, std::string_view data) {
    const auto wdata = widen(data);
    if (!wdata) return code(ERROR_INVALID_DATA);
    // REG_SZ holds its terminating NUL.
    return setValue(key, name, REG_SZ, wdata->c_str(), static_cast<DWORD>((wdata->size() + 1) * sizeof(wchar_t)));
}

std::error_code regSetNumber(std::string_view key, std::string_view name, std::uint32_t data) {
    const DWORD value = data;
    return setValue(key, name, REG_DWORD, &value, sizeof value);
}

std::optional<std::string> regGetText(std::string_view key, std::string_view name, std::error_code& error) {
    const auto wkey = widen(key), wname = widen(name);
    if (!wkey || !wname) {
        error = badName();
        return std::nullopt;
    }
    std::wstring buf(260, L'\0');
    for (;;) {
        DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        // RRF_RT_REG_SZ: any other type is refused; RegGetValueW adds the terminating NUL itself.
        const LSTATUS s =
            RegGetValueW(HKEY_CURRENT_USER, wkey->c_str(), wname->c_str(), RRF_RT_REG_SZ, nullptr, buf.data(), &bytes);
        if (s == ERROR_MORE_DATA && buf.size() < 65536) {
            buf.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        if (s != ERROR_SUCCESS) {
            error = code(s);
            return std::nullopt;
        }
        buf.resize(bytes / sizeof(wchar_t));
        while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
        error.clear();
        return narrow(buf);
    }
}

std::error_code regDeleteValue(std::string_view key, std::string_view name) {
    const auto wkey = widen(key), wname = widen(name);
    if (!wkey || !wname) return badName();
    const LSTATUS s = RegDeleteKeyValueW(HKEY_CURRENT_USER, wkey->c_str(), wname->c_str());
    return s == ERROR_SUCCESS || missing(s) ? std::error_code() : code(s);
}

std::error_code regDeleteTree(std::string_view key) {
    const auto wkey = widen(key);
    if (!wkey) return badName();
    // RegDeleteTreeW empties the key; the key itself then goes with RegDeleteKeyW.
    LSTATUS s = RegDeleteTreeW(HKEY_CURRENT_USER, wkey->c_str());
    if (s != ERROR_SUCCESS && !missing(s)) return code(s);
    s = RegDeleteKeyW(HKEY_CURRENT_USER, wkey->c_str());
    return s == ERROR_SUCCESS || missing(s) ? std::error_code() : code(s);
}
