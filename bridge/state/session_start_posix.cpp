#include "state/session_start.h"

// The start with the session belongs to the Windows installation.
std::optional<bool> startsWithSession() { return std::nullopt; }

std::error_code setStartsWithSession(bool) { return std::make_error_code(std::errc::function_not_supported); }
