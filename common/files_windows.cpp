#include "common/files.h"

#include <windows.h>

#include "common/winstr.h"

std::string systemMessage(const std::error_code& code) {
    const auto message = [&](DWORD lang) -> std::string {
        wchar_t* buf = nullptr;
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code.value()), lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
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

namespace {
// A virus scanner or the indexer that has the file open for a moment makes a replace or a delete
// fail with one of these; the same step a little later succeeds.
bool heldByAnother(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

// Runs step until it succeeds, fails otherwise than held, or heldFileRetry has passed; the last
// error is then the step's own.
template <class F>
bool retryWhileHeld(F step) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(heldFileRetry.count());
    for (;;) {
        if (step()) return true;
        const DWORD code = GetLastError();
        if (!heldByAnother(code) || GetTickCount64() >= end) {
            SetLastError(code);
            return false;
        }
        Sleep(static_cast<DWORD>(heldFileRetryStep.count()));
    }
}

std::string fileNameOf(const std::string& path) {
    const auto sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Removes what interrupted earlier replaces of `path` left beside it.
void removeLeftovers(const std::string& path) {
    const auto pattern = widen(path + ".*.tmp");
    if (!pattern) return;
    const std::string name = fileNameOf(path), dir = parentPath(path);
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern->c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        // A link (a reparse point) of that name is none of ours: it is left alone, as a folder is.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::string entry = narrow(found.cFileName);
        if (!isTemporaryOf(entry, name)) continue;
        const std::string full = dir.empty() ? entry : dir + "\\" + entry;
        if (const auto w = widen(full)) DeleteFileW(w->c_str());
    } while (FindNextFileW(h, &found));
    FindClose(h);
}
}  // namespace

std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    return writeFileAtomic(path, bytes, mode, temporaryName);
}

std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned,
                                         const temporaryNameFn& drawName) {
    const auto wpath = widen(path);
    if (!wpath) return fileError{"open", path, invalidName()};
    std::string tmp;
    std::optional<std::wstring> wtmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Only a name where nothing is, and a reparse point (a link) there is opened as itself, never
    // followed: CREATE_NEW then fails on it. Another name is drawn when one is taken.
    for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        tmp = drawName(path);
        wtmp = widen(tmp);
        if (!wtmp) return fileError{"open", tmp, invalidName()};
        h = CreateFileW(wtmp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE) return fileError{"open", tmp, lastError()};
    auto err = writeHandle(h, bytes, tmp);
    if (!err && !FlushFileBuffers(h)) err = fileError{"sync", tmp, lastError()};
    if (!CloseHandle(h) && !err) err = fileError{"close", tmp, lastError()};
    if (!err && !retryWhileHeld([&] {
            return MoveFileExW(wtmp->c_str(), wpath->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        }))
        err = fileError{"rename", path, lastError()};
    if (err) {
        // A full disk leaves a part of the file: it must not keep the space or lie beside the settings.
        retryWhileHeld([&] { return DeleteFileW(wtmp->c_str()) != 0; });
        return err;
    }
    removeLeftovers(path);
    return std::nullopt;
}

std::optional<fileError> removeFile(const std::string& path) {
    const auto w = widen(path);
    if (!w) return fileError{"delete", path, invalidName()};
    if (!retryWhileHeld([&] { return DeleteFileW(w->c_str()) != 0; })) return fileError{"delete", path, lastError()};
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
    const auto w = widen(path);
    if (!w) return std::nullopt;
    HANDLE h = CreateFileW(w->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buf[4096];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) {
        out.append(buf, n);
        if (out.size() > limit) break;
    }
    CloseHandle(h);
    if (!ok || out.size() > limit) return std::nullopt;
    return out;
}
