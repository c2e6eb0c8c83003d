// The install layout, the uninstall entry and the uninstall's commands, as both programs form them.
#include <gtest/gtest.h>

#include "common/install_layout.h"
#include "state/state.h"

namespace {
using args = std::vector<std::string>;
const std::string key = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrinsLightBridge)";
}  // namespace

TEST(formLayout, fromTheVariables) {
    const auto l = formLayout(R"(C:\Users\Zoé O'Hara\AppData\Local)", R"(C:\Users\Zoé O'Hara\AppData\Roaming)",
                              R"(C:\Users\Zoé O'Hara)");
    EXPECT_EQ(l.folder, R"(C:\Users\Zoé O'Hara\AppData\Local\Programs\TavrinsLight)");
    EXPECT_EQ(l.exe, R"(C:\Users\Zoé O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)");
    EXPECT_EQ(
        l.startMenuLink,
        R"(C:\Users\Zoé O'Hara\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Tavrin's Dizur - Veve VID.lnk)");
    EXPECT_EQ(l.desktopLink, R"(C:\Users\Zoé O'Hara\Desktop\Tavrin's Dizur - Veve VID.lnk)");
}

TEST(formLayout, variablesAsRead) {
    const auto trailing = formLayout(R"(C:\u\Local\)", R"(C:\u\Roaming\\)", R"(C:\u\)");
    EXPECT_EQ(trailing.folder, R"(C:\u\Local\Programs\TavrinsLight)");
    EXPECT_EQ(trailing.startMenuLink,
              R"(C:\u\Roaming\Microsoft\Windows\Start Menu\Programs\Tavrin's Dizur - Veve VID.lnk)");
    EXPECT_EQ(trailing.desktopLink, R"(C:\u\Desktop\Tavrin's Dizur - Veve VID.lnk)");

    const auto dotted = formLayout(R"(C:\u\x\..\Local)", "", R"(C:\u\.)");
    EXPECT_EQ(dotted.exe, R"(C:\u\Local\Programs\TavrinsLight\TavrinsLightPont.exe)");
    EXPECT_EQ(dotted.desktopLink, R"(C:\u\Desktop\Tavrin's Dizur - Veve VID.lnk)");

    // Unset variables leave their part out; the paths are then relative to the current folder.
    const auto unset = formLayout("", "", "");
    EXPECT_EQ(unset.folder, R"(Programs\TavrinsLight)");
    EXPECT_EQ(unset.exe, R"(Programs\TavrinsLight\TavrinsLightPont.exe)");
    EXPECT_EQ(unset.startMenuLink, R"(Microsoft\Windows\Start Menu\Programs\Tavrin's Dizur - Veve VID.lnk)");
    EXPECT_EQ(unset.desktopLink, R"(Desktop\Tavrin's Dizur - Veve VID.lnk)");
}

TEST(uninstallEntry, theNineRegCommands) {
    const auto l = formLayout(R"(C:\Users\a b\AppData\Local)", R"(C:\Users\a b\AppData\Roaming)", R"(C:\Users\a b)");
    const std::string exe = R"(C:\Users\a b\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)";
    const std::vector<args> expected = {
        {"add", key, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Tavrin's Dizur \xC2\xB7 Veve VID", "/f"},
        {"add", key, "/v", "Publisher", "/t", "REG_SZ", "/d", "Tavrin's Tech", "/f"},
        {"add", key, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", "1.0.0", "/f"},
        {"add", key, "/v", "DisplayIcon", "/t", "REG_SZ", "/d", exe, "/f"},
        {"add", key, "/v", "InstallLocation", "/t", "REG_SZ", "/d",
         R"(C:\Users\a b\AppData\Local\Programs\TavrinsLight)", "/f"},
        {"add", key, "/v", "UninstallString", "/t", "REG_SZ", "/d", "\"" + exe + "\" --desinstaller", "/f"},
        {"add", key, "/v", "NoModify", "/t", "REG_DWORD", "/d", "1", "/f"},
        {"add", key, "/v", "NoRepair", "/t", "REG_DWORD", "/d", "1", "/f"},
        {"add", key, "/v", "EstimatedSize", "/t", "REG_DWORD", "/d", "9000", "/f"},
    };
    EXPECT_EQ(regAddArgs(l), expected);
    EXPECT_EQ(regAddArgs(l)[2][7], bridgeVersion) << "DisplayVersion is the version the bridge reports";
}

TEST(uninstallEntry, uninstallString) {
    EXPECT_EQ(uninstallString(R"(C:\Users\O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)"),
              R"("C:\Users\O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe" --desinstaller)");
}

TEST(uninstall, commands) {
    EXPECT_EQ(regDeleteArgs(), (args{"delete", key, "/f"}));
    EXPECT_EQ(stopBridgesArgs(), (args{"/F", "/IM", "TavrinsLightPont.exe"}));
    EXPECT_EQ(stopOtherBridgesArgs(4076), (args{"/F", "/FI", "PID ne 4076", "/IM", "TavrinsLightPont.exe"}));
    EXPECT_EQ(stopOtherBridgesArgs(8), (args{"/F", "/FI", "PID ne 8", "/IM", "TavrinsLightPont.exe"}));
    EXPECT_EQ(
        removeFolderCommand(R"(C:\Users\Zoé O'Hara & co\AppData\Local\Programs\TavrinsLight)"),
        R"(ping 127.0.0.1 -n 3 >nul & rmdir /S /Q "C:\Users\Zoé O'Hara & co\AppData\Local\Programs\TavrinsLight")");
}

TEST(uninstall, removalGuard) {
    const struct {
        const char* exeFolder;
        const char* localAppData;
        bool removable;
        const char* why;
    } cases[] = {
        {R"(C:\Users\a\AppData\Local\Programs\TavrinsLight)", R"(C:\Users\a\AppData\Local)", true,
         "the install folder"},
        {R"(C:\users\A\appdata\local\programs\tavrinslight)", R"(C:\Users\a\AppData\Local\)", true,
         "compared cleaned and without regard to case"},
        {R"(C:\Users\a b & c\AppData\Local\Programs\TavrinsLight)", R"(C:\Users\a b & c\AppData\Local)", true,
         "blanks and & are plain text between double quotes"},
        {R"(C:\Users\a\Downloads)", R"(C:\Users\a\AppData\Local)", false, "a copy started from elsewhere"},
        {R"(C:\Users\a\AppData\Local\Programs)", R"(C:\Users\a\AppData\Local)", false, "a parent of the folder"},
        {R"(C:\Users\a\AppData\Local\Programs\TavrinsLight\sub)", R"(C:\Users\a\AppData\Local)", false, "below it"},
        {R"(C:\Users\b\AppData\Local\Programs\TavrinsLight)", R"(C:\Users\a\AppData\Local)", false, "another user's"},
        {R"(C:\Users\a\AppData\Local\Programs\TavrinsLight)", "", false, "LOCALAPPDATA unset: a relative folder"},
        {R"(C:\Users\100%x%\AppData\Local\Programs\TavrinsLight)", R"(C:\Users\100%x%\AppData\Local)", false,
         "% expands between double quotes"},
        {R"(C:\Users\Hi!\AppData\Local\Programs\TavrinsLight)", R"(C:\Users\Hi!\AppData\Local)", false,
         "! expands under delayed expansion"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderRemovable(c.exeFolder, c.localAppData), c.removable) << c.why;
}
