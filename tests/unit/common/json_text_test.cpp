#include <gtest/gtest.h>

#include "common/json_text.h"

namespace {
std::string js(std::string_view s) {
    std::string out;
    appendJsonString(out, s);
    return out;
}
}  // namespace

TEST(appendJsonString, table) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
        {"\xE2\x80\xA8 \xE2\x80\xA9", R"("\u2028 \u2029")"},
        {"\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80\""},
        {"a\xFFz", R"("a\ufffdz")"},
        {"\xC3", R"("\ufffd")"},                      // cut inside a character
        {"\xE2\x80", R"("\ufffd\ufffd")"},            // each stray byte on its own
        {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong form of "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // a UTF-16 surrogate
        {std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const auto& c : cases) EXPECT_EQ(js(c.in), c.out) << c.in;
}
