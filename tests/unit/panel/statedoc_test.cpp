// The state document: number text, ages, the key mask and the exact bytes of the whole document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/statedoc.h"

namespace {

TEST(ecmaNumber, table) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {-1, "-1"},
        {0, "0"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {2, "2"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2.000000001, "2.000000001"},
        {1234.5678, "1234.5678"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-3.25e-9, "-3.25e-9"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(ecmaNumber(c.v), c.text) << c.text;
}

TEST(ageSeconds, neverAndElapsed) {
    const instant at = instant{} + std::chrono::hours(5);
    EXPECT_EQ(ageSeconds(never, at), -1);
    EXPECT_EQ(ageSeconds(at - std::chrono::nanoseconds(2'000'000'500), at), 2.0000005);
    EXPECT_EQ(ageSeconds(at, at), 0);
}

TEST(keyMask, table) {
    const struct {
        const char* key;
        const char* mask;
    } cases[] = {
        {"", ""},
        {"123456789", ""},  // 9 bytes
        {"0123456789",
         "012345\xE2\x80\xA6"
         "6789"},  // 10 bytes, not a valid key
        {"tlb_abcdefghijKLMN", "tlb_ab\xE2\x80\xA6KLMN"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyMask(c.key), c.mask) << c.key;
}

TEST(stateDocument, exactBytes) {
    stateSnapshot s;
    s.cfg = {"tlb_abcdefghijKLMN", 3, 505, "https://x.test"};
    s.artnetCount = 42;
    s.sacnCount = 9000000000;
    s.at = instant{} + std::chrono::hours(1);
    s.lastIn = s.at - std::chrono::milliseconds(2500);
    s.lastOut = never;
    s.sendErr = "HTTP 403 <b>&</b>\xE2\x80\xA8";
    s.channels = {255, 0, 1, 2, 3, 4, 128, 7};
    s.listenErr = "bad \xFF byte";
    EXPECT_EQ(
        stateDocument(s, {"192.0.2.7", "169.254.3.4", "192.0.2.7"}),
        R"({"address":505,"artnet":42,"channels":[255,0,1,2,3,4,128,7],"configured":true,)"
        R"("error":"HTTP 403 \u003cb\u003e\u0026\u003c/b\u003e\u2028","ips":["192.0.2.7","169.254.3.4","192.0.2.7"],)"
        "\"key\":\"tlb_ab\xE2\x80\xA6KLMN\","
        R"("lastIn":2.5,"lastOut":-1,"listenError":"bad \ufffd byte","sacn":9000000000,)"
        R"("server":"https://x.test","universe":3,"version":"1.0.0"})"
        "\n");
}

TEST(stateDocument, freshBridge) {
    stateSnapshot s;
    s.cfg = {"0123456789", 0, 1, "https://show.test"};  // 10 bytes that are no key: masked, not configured
    s.at = instant{} + std::chrono::seconds(1);
    EXPECT_EQ(stateDocument(s, {}),
              R"({"address":1,"artnet":0,"channels":[0,0,0,0,0,0,0,0],"configured":false,"error":"","ips":null,)"
              "\"key\":\"012345\xE2\x80\xA6"
              "6789\","
              R"("lastIn":-1,"lastOut":-1,"listenError":"","sacn":0,"server":"https://show.test","universe":0,)"
              R"("version":"1.0.0"})"
              "\n");
}

}  // namespace
