// What a program can learn about itself: its own executable, its process id, its environment.
#pragma once

#include <optional>
#include <string>

// The full path of the running executable as the system reports it; nullopt when it cannot tell.
std::optional<std::string> ownExePath();

// This process's identifier.
unsigned long ownProcessId();

// The variable's value as it stands (UTF-8); "" when it is unset.
std::string envValue(const char* name);

// Ends this process at once with `code`. No destructor or exit handler runs: the threads that
// still work on the shared record are never cut off by its destruction.
[[noreturn]] void endProcess(int code);
