#include "installer/shortcut.h"

std::string psQuoted(std::string_view text) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
        } else if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0x98 && byte(i + 2) <= 0x9B) {
            // U+2018..U+201B, in UTF-8 E2 80 98..9B
            const std::string_view quote = text.substr(i, 3);
            out.append(quote).append(quote);
            i += 2;
        } else {
            out += text[i];
        }
    }
    out += '\'';
    return out;
}

std::string shortcutScript(std::string_view link, std::string_view exe, std::string_view folder) {
    return "$s=(New-Object -ComObject WScript.Shell).CreateShortcut(" + psQuoted(link) +
           ");$s.TargetPath=" + psQuoted(exe) + ";$s.WorkingDirectory=" + psQuoted(folder) +
           ";$s.Description='Tavrin''s Dizur - Veve VID';$s.Save()";
}

std::string shortcutsCommand(const installLayout& layout) {
    return shortcutScript(layout.startMenuLink, layout.exe, layout.folder) + ";" +
           shortcutScript(layout.desktopLink, layout.exe, layout.folder);
}
