// The install layout, the uninstall entry and the uninstall's commands, as both programs form them.
#include <gtest/gtest.h>

#include "common/install_layout.h"
#include "state/state.h"

namespace {
using args = std::vector<std::string>;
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

TEST(uninstallEntry, theNineValues) {
    const auto l = formLayout(R"(C:\Users\a b\AppData\Local)", R"(C:\Users\a b\AppData\Roaming)", R"(C:\Users\a b)");
    const std::string exe = R"(C:\Users\a b\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)";
    const struct {
        std::string_view name;
        bool isNumber;
        std::string text;
        unsigned number;
    } expected[] = {
        {"DisplayName", false, "Tavrin's Dizur \xC2\xB7 Veve VID", 0},
        {"Publisher", false, "Tavrin's Tech", 0},
        {"DisplayVersion", false, "1.0.0", 0},
        {"DisplayIcon", false, exe, 0},
        {"InstallLocation", false, R"(C:\Users\a b\AppData\Local\Programs\TavrinsLight)", 0},
        {"UninstallString", false, "\"" + exe + "\" --desinstaller", 0},
        {"NoModify", true, "", 1},
        {"NoRepair", true, "", 1},
        {"EstimatedSize", true, "", 9000},
    };
    const auto values = uninstallValues(l);
    ASSERT_EQ(values.size(), std::size(expected));
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, expected[i].name) << i;
        EXPECT_EQ(values[i].isNumber, expected[i].isNumber) << expected[i].name;
        EXPECT_EQ(values[i].text, expected[i].text) << expected[i].name;
        EXPECT_EQ(values[i].number, expected[i].number) << expected[i].name;
    }
    EXPECT_EQ(values[2].text, bridgeVersion) << "DisplayVersion is the version the bridge reports";
    EXPECT_EQ(uninstallKey, R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrinsLightBridge)");
}

TEST(sessionStart, theRunValue) {
    EXPECT_EQ(runKey, R"(Software\Microsoft\Windows\CurrentVersion\Run)");
    EXPECT_EQ(runValueName, "TavrinsLightPont");
    EXPECT_EQ(sessionStartCommand(R"(C:\Users\Zoé O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)"),
              R"("C:\Users\Zoé O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe" --ouverture-session)");
}

TEST(uninstallEntry, uninstallString) {
    EXPECT_EQ(uninstallString(R"(C:\Users\O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)"),
              R"("C:\Users\O'Hara\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe" --desinstaller)");
}

TEST(uninstall, commands) {
    EXPECT_EQ(unstoppedText({}), "");
    EXPECT_EQ(unstoppedText({{4076, "Access denied."}, {8, "The wait operation timed out."}}),
              "Le pont déjà lancé (processus 4076) n'a pas pu être arrêté (Access denied.).\n"
              "Le pont déjà lancé (processus 8) n'a pas pu être arrêté (The wait operation timed out.).\n");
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
