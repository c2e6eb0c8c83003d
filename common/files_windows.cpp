#include "common/files.h"

#include <windows.h>

#include "common/winstr.h"

std::string systemMessage(const std::error_code& code) {
    const auto message = [&](DWORD lang) -> std::string {
        wchar_t* buf = nullptr;
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(code.value()), lang,
                                       reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
        if (n == 0 || !buf) return {};
        std::wstring w(buf, n);
        LocalFree(buf);
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
        return narrow(w);
    };
    std::string text = message(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = message(0);
    if (text.empty()) text = "error " + std::to_string(code.value());
    return text;
}

std::string fileError::text() const { return op + " " + path + ": " + systemMessage(code); }

std::string parentPath(const std::string& path) {
    const auto sep = path.find_last_of("\\/");
    if (sep == std::string::npos) return "";
    if (sep == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    return path.substr(0, sep);
}

namespace {
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
std::error_code invalidName() { return {ERROR_INVALID_NAME, std::system_category()}; }

bool isDir(const std::wstring& w) {
    const DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<fileError> writeHandle(HANDLE h, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size()), done = 0;
        if (!WriteFile(h, bytes.data(), chunk, &done, nullptr)) return fileError{"write", path, lastError()};
        bytes.remove_prefix(done);
    }
    return std::nullopt;
}

std::optional<fileError> writeWide(const std::string& path, std::string_view bytes, bool flush) {
    const auto w = widen(path);
    if (!w) return fileError{"open", path, invalidName()};
    HANDLE h = CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fileError{"open", path, lastError()};
    auto err = writeHandle(h, bytes, path);
    if (!err && flush && !FlushFileBuffers(h)) err = fileError{"sync", path, lastError()};
    if (!CloseHandle(h) && !err) err = fileError{"close", path, lastError()};
    return err;
}
}  // namespace

std::optional<fileError> makeDirs(const std::string& path, unsigned) {
    if (path.empty()) return std::nullopt;
    const auto w = widen(path);
    if (!w) return fileError{"mkdir", path, invalidName()};
    if (isDir(*w)) return std::nullopt;
    const std::string parent = parentPath(path);
    if (!parent.empty() && parent != path) {
        if (auto err = makeDirs(parent, 0)) return err;
    }
    if (!CreateDirectoryW(w->c_str(), nullptr)) {
        const auto code = lastError();
        if (code.value() == ERROR_ALREADY_EXISTS && isDir(*w)) return std::nullopt;
        return fileError{"mkdir", path, code};
    }
    return std::nullopt;
}

std::optional<fileError> writeFile(const std::string& path, std::string_view bytes, unsigned) {
    return writeWide(path, bytes, false);
}

std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned) {
    const std::string tmp = path + ".tmp";
    const auto wtmp = widen(tmp), wpath = widen(path);
    if (auto err = writeWide(tmp, bytes, true)) {
        // A full disk leaves a part of the file: it must not keep the space or lie beside the settings.
        if (wtmp) DeleteFileW(wtmp->c_str());
        return err;
    }
    if (!wtmp || !wpath) return fileError{"rename", path, invalidName()};
    if (!MoveFileExW(wtmp->c_str(), wpath->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const auto code = lastError();
        DeleteFileW(wtmp->c_str());
        return fileError{"rename", path, code};
    }
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
    const auto w = widen(path);
    if (!w) return std::nullopt;
    HANDLE h = CreateFileW(w->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buf[4096];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) out.append(buf, n);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return out;
}
