#include "installer/shortcut.h"

std::vector<shortcut> layoutShortcuts(const installLayout& layout) {
    const std::string description = "Tavrin's Dizur - Veve VID";
    return {
        {layout.startMenuLink, layout.exe, layout.folder, layout.exe, description, "du menu D\xC3\xA9marrer", true},
        {layout.desktopLink, layout.exe, layout.folder, layout.exe, description, "du bureau", false},
    };
}
