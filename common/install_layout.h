// The per-user installation of the bridge on Windows: where its parts go, the uninstall entry, the
// start with the Windows session, and the commands that remove them. The installer creates this layout, the bridge's
// "--desinstaller" start removes it; both form every path here from the same variables.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/stopping.h"

inline constexpr std::string_view productName = "Tavrin's Dizur \xC2\xB7 Veve VID";  // box caption, DisplayName
inline constexpr std::string_view bridgeExeName = "TavrinsLightPont.exe";
// Registry keys, below HKEY_CURRENT_USER.
inline constexpr std::string_view uninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TavrinsLightBridge";
inline constexpr std::string_view uninstallArg = "--desinstaller";
// The start with the user's Windows session: one value of the per-user Run key, which names the
// installed executable between double quotes and the argument that makes that start a quiet one
// (no browser tab opens at login). The value is the setting: nothing else keeps it.
inline constexpr std::string_view runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view runValueName = "TavrinsLightPont";
inline constexpr std::string_view sessionArg = "--ouverture-session";

struct installLayout {
    std::string folder;         // %LOCALAPPDATA%\Programs\TavrinsLight
    std::string exe;            // the folder's TavrinsLightPont.exe
    std::string startMenuLink;  // %APPDATA%\Microsoft\Windows\Start Menu\Programs\...lnk
    std::string desktopLink;    // %USERPROFILE%\Desktop\...lnk
};

// The variables' values as read; an empty one drops out of the join (the path becomes relative).
installLayout formLayout(std::string_view localAppData, std::string_view appData, std::string_view userProfile);
std::string installFolder(std::string_view localAppData);
std::string startMenuLink(std::string_view appData);
std::string desktopLink(std::string_view userProfile);

// The uninstall entry's command: the executable between double quotes, then "--desinstaller".
std::string uninstallString(std::string_view exe);

// The Run value's command: the executable between double quotes, then "--ouverture-session".
std::string sessionStartCommand(std::string_view exe);

// The nine values of the uninstall entry, in the order they are written. A REG_DWORD value has
// its number in `number`; a REG_SZ one its text in `text`.
struct registryEntry {
    std::string_view name;
    bool isNumber;
    std::string text;
    unsigned number;
};
std::vector<registryEntry> uninstallValues(const installLayout& layout);

// How long a running bridge is given to close when asked, and then to end when ended by force.
inline constexpr std::chrono::milliseconds bridgeStopPatience{5000};

// The sentences that say which running bridges could not be stopped, one line each ("" for none):
// "Le pont déjà lancé (processus 1234) n'a pas pu être arrêté (Accès refusé.)."
std::string unstoppedText(const std::vector<unstoppedProcess>& left);

// What the uninstall hands to "cmd /C": wait about two seconds, until the uninstalling bridge has
// ended, then remove the folder.
std::string removeFolderCommand(std::string_view folder);

// Whether the uninstall may remove this folder, the one that holds the running executable: only
// when it is the install folder formed from LOCALAPPDATA (cleaned, without regard to case), so a
// copy of the bridge started with "--desinstaller" elsewhere never deletes the folder it lies in;
// and only when its path holds no character that cmd still expands between double quotes ("%",
// and "!" under delayed expansion, which a registry setting may turn on).
bool folderRemovable(std::string_view exeFolder, std::string_view localAppData);
