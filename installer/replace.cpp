#include "installer/replace.h"

#include <windows.h>

#include "common/winstr.h"

namespace {
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// The errors of a file that another process still has open: an image that Windows has not yet
// released after taskkill, or a scanner reading the new file.
bool heldForNow(const std::error_code& code) {
    return code.value() == ERROR_SHARING_VIOLATION || code.value() == ERROR_LOCK_VIOLATION ||
           code.value() == ERROR_ACCESS_DENIED;
}

std::optional<fileError> writeNew(const std::wstring& wide, const std::string& path, std::string_view bytes) {
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fileError{"open", path, lastError()};
    std::optional<fileError> err;
    while (!err && !bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD done = 0;
        if (!WriteFile(h, bytes.data(), chunk, &done, nullptr)) err = fileError{"write", path, lastError()};
        else bytes.remove_prefix(done);
    }
    // On the disk before it takes the old one's name: after a power cut the name must not hold an
    // empty file.
    if (!err && !FlushFileBuffers(h)) err = fileError{"write", path, lastError()};
    if (!CloseHandle(h) && !err) err = fileError{"close", path, lastError()};
    return err;
}
}  // namespace

std::optional<fileError> replaceExecutable(const std::string& path, std::string_view bytes,
                                           std::chrono::milliseconds patience) {
    const std::string fresh = path + ".new";
    const auto wpath = widen(path), wfresh = widen(fresh);
    if (!wpath || !wfresh) return fileError{"open", fresh, {ERROR_INVALID_NAME, std::system_category()}};
    if (auto err = writeNew(*wfresh, fresh, bytes)) {
        // A full disk leaves part of the file: it must not keep the space.
        DeleteFileW(wfresh->c_str());
        return err;
    }
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (MoveFileExW(wfresh->c_str(), wpath->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::nullopt;
        const std::error_code code = lastError();
        if (!heldForNow(code) || std::chrono::steady_clock::now() >= giveUp) {
            DeleteFileW(wfresh->c_str());
            return fileError{"rename", path, code};
        }
        Sleep(100);
    }
}
