// Windows command-line quoting: each argument must come back unchanged from CommandLineToArgvW.
#include <gtest/gtest.h>

#include "subprocess.h"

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
        {R"(C:\dir\)", R"(C:\dir\)"},            // no blank: left as it is
        {R"(a\\"b)", R"("a\\\\\"b")"},           // backslashes before a quote are doubled
        {R"(a\b c)", R"("a\b c")"},              // elsewhere they stay single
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
