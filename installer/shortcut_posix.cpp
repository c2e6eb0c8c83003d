#include "installer/shortcut.h"

// Shortcut files are the Windows Shell's.
std::error_code makeShortcut(const shortcut&) { return std::make_error_code(std::errc::function_not_supported); }
