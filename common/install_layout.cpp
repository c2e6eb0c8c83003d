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

std::vector<std::vector<std::string>> regAddArgs(const installLayout& layout) {
    struct value {
        std::string_view name, type;
        std::string data;
    };
    const value values[] = {
        {"DisplayName", "REG_SZ", std::string(productName)},
        {"Publisher", "REG_SZ", "Tavrin's Tech"},
        {"DisplayVersion", "REG_SZ", PONT_VERSION},  // the version the bridge reports
        {"DisplayIcon", "REG_SZ", layout.exe},
        {"InstallLocation", "REG_SZ", layout.folder},
        {"UninstallString", "REG_SZ", uninstallString(layout.exe)},
        {"NoModify", "REG_DWORD", "1"},
        {"NoRepair", "REG_DWORD", "1"},
        {"EstimatedSize", "REG_DWORD", "9000"},  // KB, as the list of installed programs shows it
    };
    std::vector<std::vector<std::string>> commands;
    for (const auto& v : values)
        commands.push_back({"add", std::string(uninstallKey), "/v", std::string(v.name), "/t", std::string(v.type),
                            "/d", v.data, "/f"});
    return commands;
}

std::vector<std::string> regDeleteArgs() { return {"delete", std::string(uninstallKey), "/f"}; }

std::vector<std::string> stopBridgesArgs() { return {"/F", "/IM", std::string(bridgeExeName)}; }

std::vector<std::string> stopOtherBridgesArgs(unsigned long ownPid) {
    return {"/F", "/FI", "PID ne " + std::to_string(ownPid), "/IM", std::string(bridgeExeName)};
}

std::string removeFolderCommand(std::string_view folder) {
    return "ping 127.0.0.1 -n 3 >nul & rmdir /S /Q \"" + std::string(folder) + "\"";
}

bool folderRemovable(std::string_view exeFolder, std::string_view localAppData) {
    return sameWindowsPath(exeFolder, installFolder(localAppData)) &&
           exeFolder.find_first_of("%!") == std::string_view::npos;
}
