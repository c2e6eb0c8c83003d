#include "state/session_start.h"

#include <string>

#include "common/install_layout.h"
#include "common/registry.h"
#include "common/self.h"
#include "common/winpath.h"

namespace {
// The installed executable's path as the installer forms it, when this process runs it.
std::optional<std::string> installedSelf() {
    const std::optional<std::string> self = ownExePath();
    if (!self) return std::nullopt;
    const std::string exe = joinWindowsPath({installFolder(envValue("LOCALAPPDATA")), bridgeExeName});
    if (!sameWindowsPath(*self, exe)) return std::nullopt;
    return exe;
}
}  // namespace

std::optional<bool> startsWithSession() {
    const auto exe = installedSelf();
    if (!exe) return std::nullopt;
    std::error_code err;
    const auto value = regGetText(runKey, runValueName, err);
    // A value that names something else (an old path, an edit by hand) does not start this one.
    return value && *value == sessionStartCommand(*exe);
}

std::error_code setStartsWithSession(bool on) {
    const auto exe = installedSelf();
    if (!exe) return std::make_error_code(std::errc::function_not_supported);
    return on ? regSetText(runKey, runValueName, sessionStartCommand(*exe)) : regDeleteValue(runKey, runValueName);
}
