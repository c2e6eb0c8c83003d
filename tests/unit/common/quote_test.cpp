// Windows command-line quoting: each argument must come back unchanged from CommandLineToArgvW.
#include <gtest/gtest.h>

#include "common/subprocess.h"

TEST(quoteWindowsArg, table) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"\"", R"("\"")"},
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(C:\dir\)", R"(C:\dir\)"},   // no blank: left as it is
        {R"(a\\"b)", R"("a\\\\\"b")"},  // backslashes before a quote are doubled
        {R"(a\b c)", R"("a\b c")"},     // elsewhere they stay single
        {R"("C:\x y\TavrinsLightPont.exe" --desinstaller)", R"("\"C:\x y\TavrinsLightPont.exe\" --desinstaller")"},
        {"PID ne 42", "\"PID ne 42\""},
        {"$s='it''s'", "$s='it''s'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteWindowsArg(c.in), c.out) << c.in;
}

TEST(windowsCommandLine, joinsQuotedArguments) {
    EXPECT_EQ(windowsCommandLine("taskkill", {"/F", "/FI", "PID ne 7", "/IM", "TavrinsLightPont.exe"}),
              R"(taskkill /F /FI "PID ne 7" /IM TavrinsLightPont.exe)");
    EXPECT_EQ(windowsCommandLine("reg", {"add", "", "x y"}), R"(reg add "" "x y")");
}

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "common/winstr.h"

// The real parser of Windows command lines gets every argument back unchanged.
TEST(quoteWindowsArg, roundTripsThroughCommandLineToArgvW) {
    const std::vector<std::string> args = {
        "plain",
        "",
        "two words",
        "\"",
        "\\\"",
        "a\\\\\"b",
        "C:\\Program Files\\",
        "trailing\\\\",
        "\"C:\\x y\\TavrinsLightPont.exe\" --desinstaller",
        "tab\tin",
        "caf\xC3\xA9 \xE2\x80\xA6",
        "$s=(New-Object -ComObject WScript.Shell).CreateShortcut('C:\\users\\o''brien\\a.lnk')",
    };
    const auto line = widen(windowsCommandLine("prog", args));
    ASSERT_TRUE(line);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line->c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, static_cast<int>(args.size()) + 1);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(narrow(argv[i + 1]), args[i]) << i;
    LocalFree(argv);
}
#endif
