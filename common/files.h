// Folders and whole files, with the system's own error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// A failed file operation: which one ("mkdir", "open", "write", "close", "rename"), on which path,
// and the system's code. text() reads "open C:\x\y.exe: Access is denied." (the operation, the path,
// then the system's message: US English where the system has it).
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
// disk and then renamed over the target, so a crash or a full disk never leaves half a file.
std::optional<fileError> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode);

// The whole file, or nothing when it cannot be read or is no regular file (a pipe, a device).
std::optional<std::string> readFile(const std::string& path);

// The folder part of a path ("" when it has none); both separators count on Windows.
std::string parentPath(const std::string& path);
