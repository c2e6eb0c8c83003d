// The PowerShell command that creates both shortcuts.
#include <gtest/gtest.h>

#include "installer/shortcut.h"

TEST(psQuoted, everySingleQuoteDoubled) {
    EXPECT_EQ(psQuoted(R"(C:\Users\a b)"), R"('C:\Users\a b')");
    EXPECT_EQ(psQuoted("O'Hara''s"), "'O''Hara''''s'");
    EXPECT_EQ(psQuoted(""), "''");
    EXPECT_EQ(psQuoted("$env:x \"y\" `z"), "'$env:x \"y\" `z'") << "nothing else is special in single quotes";
    // PowerShell also ends a single-quoted string at U+2018..U+201B.
    EXPECT_EQ(psQuoted("O\u2019Brien \u2018a\u201A\u201B"),
              "'O\u2019\u2019Brien \u2018\u2018a\u201A\u201A\u201B\u201B'");
    EXPECT_EQ(psQuoted("\u201C\u2014\xE2\x80"), "'\u201C\u2014\xE2\x80'") << "other E2 80 sequences and a cut one";
}

TEST(shortcutScript, pathsWithApostrophesAndBlanks) {
    const auto l = formLayout(R"(C:\users\O'Hara Zoé\AppData\Local)", R"(C:\users\O'Hara Zoé\AppData\Roaming)",
                              R"(C:\users\O'Hara Zoé)");
    const std::string folder = R"('C:\users\O''Hara Zoé\AppData\Local\Programs\TavrinsLight')";
    const std::string exe = R"('C:\users\O''Hara Zoé\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe')";
    const std::string startMenu =
        R"($s=(New-Object -ComObject WScript.Shell).CreateShortcut('C:\users\O''Hara Zoé\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Tavrin''s Dizur - Veve VID.lnk');$s.TargetPath=)" +
        exe + ";$s.WorkingDirectory=" + folder + ";$s.Description='Tavrin''s Dizur - Veve VID';$s.Save()";
    const std::string desktop =
        R"($s=(New-Object -ComObject WScript.Shell).CreateShortcut('C:\users\O''Hara Zoé\Desktop\Tavrin''s Dizur - Veve VID.lnk');$s.TargetPath=)" +
        exe + ";$s.WorkingDirectory=" + folder + ";$s.Description='Tavrin''s Dizur - Veve VID';$s.Save()";
    EXPECT_EQ(shortcutScript(l.startMenuLink, l.exe, l.folder), startMenu);
    EXPECT_EQ(shortcutsCommand(l), startMenu + ";" + desktop);
}
