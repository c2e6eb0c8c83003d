// Folders and whole files, with the system's own error texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

// A failed file operation: which one ("mkdir", "open", "write", "sync", "close", "rename", "delete"), on
// which path, and the system's code. text() reads "open C:\x\y.exe: Access is denied." (the operation, the
// path, then the system's message: US English where the system has it).
struct fileError {
    std::string op;
    std::string path;
    std::error_code code;
    std::string text() const;
};

// The system's message for a code of this platform (errno, or a Windows error code).
std::string systemMessage(const std::error_code& code);

// Creates the folder and its missing parents (mode applies on POSIX). An existing folder is fine.
std::optional<fileError> makeDirs(const std::string& path, unsigned mode);

// Creates or truncates the file and writes the bytes in place.
std::optional<fileError> writeFile(const std::string& path, std::string_view bytes, unsigned mode);

// Replaces the file as one step: the bytes go to a new file in the same folder, which is flushed to
// disk and then renamed over the target, so a crash or a full disk never leaves half a file. The new
// file has a name of its own for each call (temporaryName) and is created only where nothing is
// (O_CREAT | O_EXCL | O_NOFOLLOW; Windows CREATE_NEW without following a reparse point), so that a
// link planted beside the target is never followed. On failure it is removed. After a replace, the
// temporary files that an interrupted earlier call left beside the target are removed too (so calls
// for one target must come one at a time, as the settings' saves do). On Windows a replace that
// another program holds up for a moment (a virus scanner, the indexer: a sharing violation or
// access denied) is tried again for up to heldFileRetry before it fails.
std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode);

// The same, with the temporary names drawn by drawName (called with the target's path, once per
// name tried) instead of temporaryName: a test can then plant a link or a file at the names drawn.
using temporaryNameFn = std::function<std::string(const std::string& path)>;
std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                                         const temporaryNameFn& drawName);

// Deletes the file (not what a link points at). On Windows retried like the replace above.
std::optional<fileError> removeFile(const std::string& path);

// How long a Windows file step held up by another program is tried again, and how often.
inline constexpr std::chrono::milliseconds heldFileRetry{2000};
inline constexpr std::chrono::milliseconds heldFileRetryStep{50};

// "<path>.<12 random letters and digits>.tmp": the temporary file of one writeFileAtomic call.
inline std::string temporaryName(const std::string& path) {
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, 35);
    std::string out = path + ".";
    for (int i = 0; i < 12; ++i) out += alphabet[pick(random)];
    return out + ".tmp";
}

// True when `entry`, a name in the target's folder, has the form temporaryName gives `fileName`.
inline bool isTemporaryOf(std::string_view entry, std::string_view fileName) {
    if (entry.size() != fileName.size() + 17 || !entry.starts_with(fileName) || !entry.ends_with(".tmp") ||
        entry[fileName.size()] != '.')
        return false;
    for (const char c : entry.substr(fileName.size() + 1, 12))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// The whole file, or nothing when it cannot be read, is no regular file (a pipe, a device) or holds
// more than limit bytes (of which no more than limit + 1 are read).
std::optional<std::string> readFile(const std::string& path,
                                    std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// The folder part of a path ("" when it has none); both separators count on Windows.
std::string parentPath(const std::string& path);
