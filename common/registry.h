// The current user's part of the Windows registry (HKEY_CURRENT_USER), through the system's own
// functions rather than the "reg" command: nothing is started, nothing can flash on screen, and
// each outcome is the system's own code. Keys are named below HKEY_CURRENT_USER
// ("Software\Microsoft\..."). Elsewhere there is no registry: every call fails with
// std::errc::function_not_supported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Creates the key where it is missing, and writes the value (REG_SZ, or REG_DWORD), replacing one
// that exists.
std::error_code regSetText(std::string_view key, std::string_view name, std::string_view data);
std::error_code regSetNumber(std::string_view key, std::string_view name, std::uint32_t data);

// A REG_SZ value; nullopt with `error` set when the key or the value is missing (the system's
// ERROR_FILE_NOT_FOUND), of another type, or cannot be read.
std::optional<std::string> regGetText(std::string_view key, std::string_view name, std::error_code& error);

// Deletes the value; a value or a key that is already missing is no error.
std::error_code regDeleteValue(std::string_view key, std::string_view name);

// Deletes the key with all its values and subkeys; a missing key is no error.
std::error_code regDeleteTree(std::string_view key);
