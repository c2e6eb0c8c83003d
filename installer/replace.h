// Puts the bridge executable in place so that the file under its name is always a whole program:
// the old one until the new one is complete on disk, then the new one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.h"

// Writes the bytes to "<path>.new" beside the executable, flushes them to disk, and moves that file
// over the executable in one step (replacing it, written through). A bridge that was just ended may
// still hold its image for a moment: while the move meets a sharing or access error it is tried
// again, for up to `patience`. On failure the old executable is as it was, the new file is removed,
// and the error names the operation ("open", "write", "close" of the new file; "rename" of the
// executable) with its path and the system's code.
std::optional<fileError> replaceExecutable(const std::string& path, std::string_view bytes,
                                           std::chrono::milliseconds patience);
