// The installer's shortcuts, made through the Shell's own link object (IShellLinkW saved through
// IPersistFile), so that each one is either on disk or reported with the system's reason. Windows
// only: elsewhere makeShortcut fails with std::errc::function_not_supported.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/install_layout.h"

struct shortcut {
    std::string link;     // the .lnk file, replaced when it exists
    std::string target;   // the program it starts, with no arguments
    std::string workDir;  // the folder that program starts in
    std::string icon;     // the file whose icon it shows, at index 0
    std::string description;
    std::string_view where;  // for the user: "du menu Démarrer", "du bureau"
    // Whether the folder that holds it is made when it is missing: the Start menu's programs folder
    // is there for programs to add to, whereas a profile without its Desktop folder has its desktop
    // elsewhere (redirected), where a folder made here would never be seen.
    bool makeFolder;
};

// Both shortcuts of the installation, the Start menu's first: each starts the executable in the
// install folder, shows its icon and carries the description "Tavrin's Dizur - Veve VID". Only the
// Start menu's folder is made when missing.
std::vector<shortcut> layoutShortcuts(const installLayout& layout);

// Writes the shortcut file. The folder that holds it must exist. The error is the system's code.
std::error_code makeShortcut(const shortcut& s);
