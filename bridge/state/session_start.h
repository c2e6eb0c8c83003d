// The start of the bridge with the user's Windows session: the per-user Run value that names the
// installed executable (common/install_layout.h). The registry is the only place this setting is
// kept. It applies on Windows only, and only to the installed executable: a copy started from
// elsewhere must never put itself, or the installation, in the user's session start.
#pragma once

#include <optional>
#include <system_error>

// Whether the Run value starts this installation; nullopt where the setting does not apply.
std::optional<bool> startsWithSession();

// Writes the Run value (on) or deletes it (off). Fails with std::errc::function_not_supported
// where the setting does not apply, or with the system's code.
std::error_code setStartsWithSession(bool on);
