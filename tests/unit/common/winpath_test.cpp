// The Windows path join and its normal form: what the install layout is made of.
#include <gtest/gtest.h>

#include "common/winpath.h"

TEST(cleanWindowsPath, table) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"(C:\Users\a\AppData\Local)", R"(C:\Users\a\AppData\Local)"},
        {R"(C:\Users\a\AppData\Local\)", R"(C:\Users\a\AppData\Local)"},  // trailing separator
        {R"(C:\Users\\a\\\AppData)", R"(C:\Users\a\AppData)"},            // doubled separators
        {"C:/Users/a/AppData", R"(C:\Users\a\AppData)"},                  // forward slashes
        {R"(C:\Users\.\a\.)", R"(C:\Users\a)"},                           // "." parts
        {R"(C:\Users\x\..\a)", R"(C:\Users\a)"},                          // ".." with its parent
        {R"(C:\..\..\a)", R"(C:\a)"},                                     // nothing above the root
        {R"(C:\)", R"(C:\)"},                                             // the root keeps its separator
        {R"(C:\\)", R"(C:\)"},
        {"C:", "C:."},  // the drive's current folder
        {"C:a\\..", "C:."},
        {R"(..\a\..\..\b)", R"(..\..\b)"},  // a relative path keeps its ".."
        {R"(a\..)", "."},
        {"", "."},
        {R"(\Users\a\)", R"(\Users\a)"},                       // rooted without a drive
        {R"(\\server\share\x\..\y\)", R"(\\server\share\y)"},  // UNC volume stays whole
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(\\server\share\..)", R"(\\server\share\)"},
        {R"(a\..\c:x)", R"(.\c:x)"},                                   // would otherwise read as a drive
        {R"(C:\Users\Zo'é l\AppData)", R"(C:\Users\Zo'é l\AppData)"},  // other characters untouched
    };
    for (const auto& c : cases) EXPECT_EQ(cleanWindowsPath(c.in), c.out) << c.in;
}

TEST(joinWindowsPath, table) {
    EXPECT_EQ(joinWindowsPath({R"(C:\Users\a\AppData\Local)", "Programs", "TavrinsLight"}),
              R"(C:\Users\a\AppData\Local\Programs\TavrinsLight)");
    EXPECT_EQ(joinWindowsPath({R"(C:\Users\a\AppData\Local\)", "Programs", "TavrinsLight"}),
              R"(C:\Users\a\AppData\Local\Programs\TavrinsLight)");
    EXPECT_EQ(joinWindowsPath({R"(C:\Users\a\\)", R"(\Programs\)", "TavrinsLight"}),
              R"(C:\Users\a\Programs\TavrinsLight)");
    EXPECT_EQ(joinWindowsPath({"", "Programs", "TavrinsLight"}), R"(Programs\TavrinsLight)")
        << "an unset variable drops out: the path is relative to the current folder";
    EXPECT_EQ(joinWindowsPath({"", ""}), "");
    EXPECT_EQ(joinWindowsPath({R"(C:\a\b)", R"(..\..\..\c)"}), R"(C:\c)");
    EXPECT_EQ(joinWindowsPath({R"(C:\a)", "."}), R"(C:\a)");
    EXPECT_EQ(joinWindowsPath({"C:", "x"}), "C:x") << "no separator after a bare drive";
    EXPECT_EQ(joinWindowsPath({"C:", R"(\x)"}), R"(C:\x)");
    EXPECT_EQ(joinWindowsPath({R"(\)", R"(\host)", "share"}), R"(\host\share)")
        << "separators at the seam never make a UNC path";
    EXPECT_EQ(joinWindowsPath({R"(\\host\share)", "x"}), R"(\\host\share\x)");
}

TEST(windowsDirName, table) {
    EXPECT_EQ(windowsDirName(R"(C:\Users\a\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)"),
              R"(C:\Users\a\AppData\Local\Programs\TavrinsLight)");
    EXPECT_EQ(windowsDirName(R"(C:\b.exe)"), R"(C:\)");
    EXPECT_EQ(windowsDirName(R"(C:\a\\b.exe)"), R"(C:\a)");
    EXPECT_EQ(windowsDirName("b.exe"), ".");
    EXPECT_EQ(windowsDirName(R"(\\host\share\b.exe)"), R"(\\host\share\)");
}

TEST(sameWindowsPath, table) {
    EXPECT_TRUE(sameWindowsPath(R"(C:\users\A\AppData\Local\Programs\TavrinsLight)",
                                R"(c:\Users\a\appdata\local\programs\tavrinslight\)"));
    EXPECT_TRUE(sameWindowsPath(R"(C:\x\..\y)", R"(C:\y)"));
    EXPECT_FALSE(sameWindowsPath(R"(C:\y)", R"(C:\y\z)"));
    EXPECT_FALSE(sameWindowsPath(R"(C:\Users\É)", R"(C:\Users\é)"))
        << "only ASCII letters fold: a doubt counts as a different path";
    EXPECT_TRUE(sameWindowsPath(R"(C:\Users\é)", R"(C:\USERS\é)"));
}
