// Search-path look-up: only the folders of PATH, with PATHEXT on Windows; never the current folder.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "common/subprocess.h"

namespace {
std::set<std::string> files;
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// Windows file names compare without regard to case; the test's files are listed in lower case.
bool present(const std::string& p) { return files.count(p) > 0 || files.count(lower(p)) > 0; }
}  // namespace

TEST(findOnSearchPath, windowsRules) {
    files = {lower(R"(C:\Windows\System32\reg.exe)"), lower(R"(C:\Tools\reg.bat)"), lower(R"(C:\Tools\cmd.com)"),
             lower(R"(C:\Here\taskkill.exe)"), lower(R"(C:\W\x.exe)")};
    const auto find = [](std::string_view name, std::string_view path, std::string_view ext = ".com;.exe;.bat") {
        return findOnSearchPath(name, path, ext, true, present).value_or("-");
    };
    EXPECT_EQ(find("reg", R"(C:\Windows\System32;C:\Tools)"), R"(C:\Windows\System32\reg.exe)");
    EXPECT_EQ(find("reg", R"(C:\Tools;C:\Windows\System32)"), R"(C:\Tools\reg.bat)") << "folders in PATH order";
    EXPECT_EQ(find("reg", R"(C:\Tools;C:\Windows\System32)", ".exe;.bat"), R"(C:\Tools\reg.bat)");
    EXPECT_EQ(find("reg", R"(C:\Windows\System32\)"), R"(C:\Windows\System32\reg.exe)") << "trailing separator";
    EXPECT_EQ(find("reg", R"("C:\Windows\System32")"), R"(C:\Windows\System32\reg.exe)") << "quoted folder";
    EXPECT_EQ(find("reg.exe", R"(C:\Windows\System32)"), R"(C:\Windows\System32\reg.exe)");
    EXPECT_EQ(find("taskkill", R"(.;Here;;C:\Windows\System32)"), "-") << "relative folders are skipped";
    EXPECT_EQ(find("x", R"(C:\W)", ""), R"(C:\W\x.EXE)") << "empty PATHEXT takes the usual list";
    EXPECT_EQ(find("nothing", R"(C:\Windows\System32)"), "-");
    EXPECT_EQ(find("", R"(C:\Windows\System32)"), "-");
}

TEST(findOnSearchPath, posixRules) {
    files = {"/usr/bin/xdg-open", "/opt/bin/xdg-open"};
    EXPECT_EQ(findOnSearchPath("xdg-open", "/opt/bin:/usr/bin", "", false, present).value_or("-"), "/opt/bin/xdg-open");
    EXPECT_EQ(findOnSearchPath("xdg-open", ":bin:/usr/bin", "", false, present).value_or("-"), "/usr/bin/xdg-open");
    EXPECT_FALSE(findOnSearchPath("xdg-open", "", "", false, present));
}
