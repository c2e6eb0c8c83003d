// The PowerShell text that creates the two shortcuts through the WScript.Shell COM object.
#pragma once

#include <string>
#include <string_view>

#include "common/install_layout.h"

// A single-quoted PowerShell string. PowerShell ends such a string at any of its five single-quote
// characters (U+0027 and the typographic U+2018, U+2019, U+201A, U+201B) and reads each one
// doubled as itself, so every one of them is doubled: a folder name like "O’Brien" then stays
// inside the string instead of ending it.
std::string psQuoted(std::string_view text);

// The script for one shortcut file: it points at the executable, starts in the install folder
// and carries the description "Tavrin's Dizur - Veve VID".
std::string shortcutScript(std::string_view link, std::string_view exe, std::string_view folder);

// One PowerShell command for both: the Start-menu shortcut first, then the desktop one.
std::string shortcutsCommand(const installLayout& layout);
