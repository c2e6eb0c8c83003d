#include "common/install_layout.h"

#include "common/winpath.h"
#include "version.h"

std::string installFolder(std::string_view localAppData) {
    return joinWindowsPath({localAppData, "Programs", "TavrinsLight"});
}

std::string startMenuLink(std::string_view appData) {
    return joinWindowsPath({appData, "Microsoft\\Windows\\Start Menu\\Programs\\Tavrin's Dizur - Veve VID.lnk"});
}

std::string desktopLink(std::string_view userProfile) {
    return joinWindowsPath({userProfile, "Desktop\\Tavrin's Dizur - Veve VID.lnk"});
}

installLayout formLayout(std::string_view localAppData, std::string_view appData, std::string_view userProfile) {
    installLayout l;
    l.folder = installFolder(localAppData);
    l.exe = joinWindowsPath({l.folder, bridgeExeName});
    l.startMenuLink = startMenuLink(appData);
    l.desktopLink = desktopLink(userProfile);
    return l;
}

std::string uninstallString(std::string_view exe) {
    return "\"" + std::string(exe) + "\" " + std::string(uninstallArg);
}

std::string sessionStartCommand(std::string_view exe) {
    return "\"" + std::string(exe) + "\" " + std::string(sessionArg);
}

std::vector<registryEntry> uninstallValues(const installLayout& layout) {
    return {
        {"DisplayName", false, std::string(productName), 0},
        {"Publisher", false, "Tavrin's Tech", 0},
        {"DisplayVersion", false, PONT_VERSION, 0},  // the version the bridge reports
        {"DisplayIcon", false, layout.exe, 0},
        {"InstallLocation", false, layout.folder, 0},
        {"UninstallString", false, uninstallString(layout.exe), 0},
        {"NoModify", true, {}, 1},
        {"NoRepair", true, {}, 1},
        {"EstimatedSize", true, {}, 9000},  // KB, as the list of installed programs shows it
    };
}

std::string unstoppedText(const std::vector<unstoppedProcess>& left) {
    std::string text;
    for (const auto& p : left)
        text +=
            "Le pont déjà lancé (processus " + std::to_string(p.pid) + ") n'a pas pu être arrêté (" + p.reason + ").\n";
    return text;
}

std::string removeFolderCommand(std::string_view folder) {
    return "ping 127.0.0.1 -n 3 >nul & rmdir /S /Q \"" + std::string(folder) + "\"";
}

bool folderRemovable(std::string_view exeFolder, std::string_view localAppData) {
    return sameWindowsPath(exeFolder, installFolder(localAppData)) &&
           exeFolder.find_first_of("%!") == std::string_view::npos;
}
