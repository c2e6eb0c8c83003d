// A settings change from the panel: what the body decodes to, and which values are taken.
#include "panel/settings_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Compares the four basic settings only. Merge and Network are not looked at, so a difference
// there passes unnoticed; the tests for those two compare them directly.
bool same(const Config& a, const Config& b) {
    return a.Key == b.Key && a.Universe == b.Universe && a.Address == b.Address && a.Server == b.Server;
}

// Text for failure messages, with the same four fields that same() compares, so whatever made it
// return false can be seen.
std::string shown(const Config& c) {
    return "{" + c.Key + "," + std::to_string(c.Universe) + "," + std::to_string(c.Address) + "," + c.Server + "}";
}

// Separates an unreadable body, which gives no result, from a readable one that may ask for
// nothing. Numbers are judged by how they are written: 1.0 and 1e2 are refused although their
// values are whole. A null member counts as absent, and unknown members are skipped whatever they
// hold, provided the JSON itself is valid.
TEST(decodeSettings, table) {
    // Valid JSON of 5014 bytes: 13 before the blanks, 5000 blanks, and the closing brace. The row
    // that uses it keeps the first 4096 bytes, which loses the brace, so the body must be
    // unreadable and not yield universe 7.
    const std::string padded = "{\"universe\":7" + std::string(5000, ' ') + "}";
    const struct {
        const char* name;
        // A std::string and not a literal pointer, because some rows build their body, such as the
        // integer of 400 digits.
        std::string body;
        bool readable;
        // What the body asks for, with an empty text or 0 for a member it does not name. It is not
        // looked at when readable is false.
        Config cfg;
    } cases[] = {
        {"all four", R"({"key":"k","universe":3,"address":9,"server":"s"})", true, {"k", 3, 9, "s"}},
        {"empty object", "{}", true, {}},
        {"null", "null", true, {}},
        {"names in any case, later duplicate wins", R"({"UNIVERSE":1,"Universe":2,"kEy":"a"})", true, {"a", 2, 0, ""}},
        {"null member changes nothing", R"({"universe":null,"key":null,"address":4})", true, {"", 0, 4, ""}},
        {"unknown members of any kind",
         R"({"x":[1,{"universe":5}],"universes":1.5,"address":2})",
         true,
         {"", 0, 2, ""}},
        {"negative and int64 limits",
         R"({"universe":-9223372036854775808,"address":9223372036854775807})",
         true,
         {"", INT64_MIN, INT64_MAX, ""}},
        {"only the first value is read", R"({"universe":3} trailing {{{)", true, {"", 3, 0, ""}},
        {"white space before", " \r\n\t{\"address\":5}", true, {"", 0, 5, ""}},
        {"empty body", "", false, {}},
        {"only white space", "  ", false, {}},
        {"fraction", R"({"universe":1.5})", false, {}},
        {"1.0 is a fraction", R"({"universe":1.0})", false, {}},
        {"exponent", R"({"address":1e2})", false, {}},
        {"beyond int64", R"({"universe":9223372036854775808})", false, {}},
        {"number as text", R"({"universe":"3"})", false, {}},
        {"key as number", R"({"key":5})", false, {}},
        {"server as boolean", R"({"server":true})", false, {}},
        {"object where a number belongs", R"({"address":{}})", false, {}},
        {"top-level array", R"([{"universe":3}])", false, {}},
        {"top-level number", "3", false, {}},
        {"top-level string", R"("x")", false, {}},
        {"bad syntax", R"({"universe":3,})", false, {}},
        {"cut off", R"({"universe":3)", false, {}},
        {"byte-order mark", "\xEF\xBB\xBF{}", false, {}},
        {"closes after 4096 bytes, cut there", padded.substr(0, 4096), false, {}},
        // Valid JSON whose value no double or no Unicode text holds: of the wrong kind in a
        // setting, ignored in another member.
        {"number beyond a double", R"({"universe":1e400})", false, {}},
        {"integer of 400 digits", "{\"address\":" + std::string(400, '9') + "}", false, {}},
        {"lone surrogate in the key", R"({"key":"tlb_\ud800abcdefghij"})", false, {}},
        {"both in other members", R"({"x":[1e400,"\udc00"],"address":2})", true, {"", 0, 2, ""}},
    };
    for (const auto& c : cases) {
        const auto got = decodeSettings(c.body);
        // ASSERT ends the test at the first wrong verdict, so later rows do not run. Past this
        // line, got holds a value exactly when the row says readable.
        ASSERT_EQ(got.has_value(), c.readable) << c.name;
        if (got) {
            EXPECT_TRUE(same(got->cfg, c.cfg)) << c.name << ": " << shown(got->cfg);
        }
    }
}

// The merge rule changes only where a request names one of the two rules; another text leaves it
// as it is, another kind makes the request unreadable.
TEST(decodeSettings, mergeRule) {
    // Member names match in any case but the two rule names do not: "MERGE" is understood, "LTP"
    // is not.
    const struct {
        const char* body;
        bool readable;
        // nullopt means that the request leaves the rule alone. The last duplicate decides even
        // when its text is unknown: "ltp" followed by "lifo" gives nullopt, not ltp.
        std::optional<mergeRule> merge;
    } cases[] = {
        {R"({"universe":2})", true, std::nullopt},
        {R"({"merge":"ltp"})", true, mergeRule::ltp},
        {R"({"MERGE":"htp"})", true, mergeRule::htp},
        {R"({"merge":"ltp","merge":"htp"})", true, mergeRule::htp},
        {R"({"merge":"ltp","merge":"lifo"})", true, std::nullopt},
        {R"({"merge":"LTP"})", true, std::nullopt},
        {R"({"merge":null})", true, std::nullopt},
        {R"({"merge":1})", false, std::nullopt},
        {R"({"merge":["ltp"]})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = decodeSettings(c.body);
        ASSERT_EQ(got.has_value(), c.readable) << c.body;
        if (got) {
            // Checked on the decoded request as well as after merging: the configuration below
            // already starts at ltp, so a row asking for ltp would look the same there as one
            // asking for nothing.
            EXPECT_EQ(got->merge, c.merge) << c.body;
            Config cfg{"tlb_current_key_1", 5, 10, "https://old.test", mergeRule::ltp};
            // An unknown rule name does not turn the request down; merging still succeeds and
            // keeps the old rule.
            EXPECT_TRUE(mergeSettings(cfg, *got)) << c.body;
            // value_or repeats the starting rule given to cfg above. The two must stay equal, or
            // the rows that expect no change would fail.
            EXPECT_EQ(cfg.Merge, c.merge.value_or(mergeRule::ltp)) << c.body;
        }
    }
}

// The network: taken when it is every network ({} or empty texts) or a name with a dotted address;
// a malformed one leaves the setting as it is, another kind makes the request unreadable.
TEST(decodeSettings, network) {
    // The choice in force before each request. No row asks for this pair, so finding it afterwards
    // shows that the request left the setting alone.
    const networkChoice current{"eth0", "10.0.0.5"};
    const struct {
        const char* body;
        bool readable;
        // The network after merging, not the decoded one. An empty choice stands for every
        // network, and is thus a real change from current. A later malformed duplicate cancels a
        // good one before it: Wi-Fi followed by "x" at "1" ends with current. Rows that are not
        // readable never reach this comparison.
        networkChoice result;
    } cases[] = {
        {R"({"universe":2})", true, current},
        {R"({"network":null})", true, current},
        {R"({"network":{}})", true, {}},
        {R"({"network":{"name":"","address":""}})", true, {}},
        {R"({"network":{"name":"Wi-Fi","address":"192.168.1.20"}})", true, {"Wi-Fi", "192.168.1.20"}},
        {R"({"NETWORK":{"NAME":"Wi-Fi","Address":"192.168.1.20","up":true}})", true, {"Wi-Fi", "192.168.1.20"}},
        {R"({"network":{"name":"Wi-Fi"}})", true, current},
        {R"({"network":{"name":"Wi-Fi","address":"192.168.1"}})", true, current},
        {R"({"network":{"name":"Wi-Fi","address":"192.168.1.20"},"network":{"name":"x","address":"1"}})", true,
         current},
        {R"({"network":"Wi-Fi"})", false, current},
        {R"({"network":{"name":5,"address":"192.168.1.20"}})", false, current},
        {R"({"network":[{"name":"Wi-Fi"}]})", false, current},
    };
    for (const auto& c : cases) {
        const auto got = decodeSettings(c.body);
        ASSERT_EQ(got.has_value(), c.readable) << c.body;
        // An unreadable body leaves nothing to merge, so the row ends once its verdict has been
        // checked.
        if (!got) continue;
        // The values are positional and follow the order of Config's members, with the network
        // last. Inserting a member before it would shift these values.
        Config cfg{"tlb_current_key_1", 5, 10, "https://old.test", mergeRule::ltp, current};
        // A malformed network is no reason to turn the whole request down: the merge still returns
        // true and only that setting keeps its value.
        EXPECT_TRUE(mergeSettings(cfg, *got)) << c.body;
        EXPECT_EQ(cfg.Network, c.result) << c.body;
    }
}

// The start with Windows is named only by a boolean; a request without it leaves it as it is.
TEST(decodeSettings, startWithWindows) {
    // The member name matches in any case and the last duplicate wins. The row with a boolean key
    // shows that booleans are accepted for this member without being accepted for the text ones.
    const struct {
        const char* body;
        bool readable;
        // Three states are needed: on, off, and not mentioned. With a plain bool, a request that
        // only sets the universe would read as a wish to switch the start off.
        std::optional<bool> on;
    } cases[] = {
        {R"({"universe":2})", true, std::nullopt},
        {R"({"startWithWindows":true})", true, true},
        {R"({"startwithwindows":false})", true, false},
        {R"({"startWithWindows":true,"startWithWindows":false})", true, false},
        {R"({"startWithWindows":null})", true, std::nullopt},
        {R"({"startWithWindows":"true"})", false, std::nullopt},
        {R"({"startWithWindows":1})", false, std::nullopt},
        {R"({"key":true})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = decodeSettings(c.body);
        ASSERT_EQ(got.has_value(), c.readable) << c.body;
        if (got) {
            // Only the decoded wish is checked. Nothing is merged into a Config here, unlike in
            // the tests of the rule and the network.
            EXPECT_EQ(got->startWithWindows, c.on) << c.body;
        }
    }
}

// The key is all or nothing: a bad one returns false and leaves the configuration as it was. The
// other settings are judged one by one, and a bad value just keeps the old one. For universe 0
// with address 506 the universe becomes 0, the address stays 10, and the result is still true.
TEST(mergeSettings, table) {
    const Config current{"tlb_current_key_1", 5, 10, "https://old.test"};
    // The longest key accepted: the 4 characters of the prefix and 80 more, 84 in all. The next
    // row adds one character and is refused. At the short end, 9 characters after the prefix are
    // too few.
    const std::string key = "tlb_" + std::string(80, 'x');
    const struct {
        const char* name;
        // An empty key, address 0 and an empty server mean "keep the current one". Universe has no
        // such value: 0 is a valid universe, so a default request moves it from 5 to 0, and -1 is
        // what leaves it alone.
        Config requested;
        // False only in the rows with a bad key. Those rows also ask for universe 3 and address 3,
        // which would show up in the result if anything were applied before the key is judged.
        bool taken;
        Config result;
    } cases[] = {
        {"nothing requested: universe 0, the rest kept", {}, true, {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"all taken",
         {"tlb_new-key_0123", 63999, 505, "https://new.test"},
         true,
         {"tlb_new-key_0123", 63999, 505, "https://new.test"}},
        {"longest key", {key, 1, 1, ""}, true, {key, 1, 1, "https://old.test"}},
        {"key too long", {key + "x", 3, 3, "https://new.test"}, false, current},
        {"key without the prefix", {"abc_0123456789", 3, 3, ""}, false, current},
        {"key with a blank around it", {" tlb_0123456789", 3, 3, ""}, false, current},
        {"key of 9 characters after the prefix", {"tlb_012345678", 3, 3, ""}, false, current},
        {"universe -1", {"", -1, 0, ""}, true, {"tlb_current_key_1", 5, 10, "https://old.test"}},
        {"universe 64000", {"", 64000, 0, ""}, true, {"tlb_current_key_1", 5, 10, "https://old.test"}},
        {"universe INT64_MIN", {"", INT64_MIN, 0, ""}, true, {"tlb_current_key_1", 5, 10, "https://old.test"}},
        {"address 1", {"", 0, 1, ""}, true, {"tlb_current_key_1", 0, 1, "https://old.test"}},
        {"address 506", {"", 0, 506, ""}, true, {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"address -1", {"", 0, -1, ""}, true, {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"https with three trailing slashes",
         {"", 0, 0, "https://a.test/x///"},
         true,
         {"tlb_current_key_1", 0, 10, "https://a.test/x"}},
        {"http://localhost with port and slash",
         {"", 0, 0, "http://localhost:8080/"},
         true,
         {"tlb_current_key_1", 0, 10, "http://localhost:8080"}},
        {"http://127.0.0.1 with port and slash",
         {"", 0, 0, "http://127.0.0.1:8080/"},
         true,
         {"tlb_current_key_1", 0, 10, "http://127.0.0.1:8080"}},
        {"http://[::1] with port",
         {"", 0, 0, "http://[::1]:8080"},
         true,
         {"tlb_current_key_1", 0, 10, "http://[::1]:8080"}},
        {"http://localhost.example is elsewhere",
         {"", 0, 0, "http://localhost.example"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"a user before localhost's host",
         {"", 0, 0, "http://localhost@127.0.0.2:9999"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"a user before an https host",
         {"", 0, 0, "https://u:p@show.test"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"plain http to another loopback address",
         {"", 0, 0, "http://127.0.0.2:9999"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"plain http to an address that begins like 127.0.0.1",
         {"", 0, 0, "http://127.0.0.1.example"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"bare https:// is no URL", {"", 0, 0, "https://"}, true, {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"https with a blank in the host",
         {"", 0, 0, "https://show test"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"plain http elsewhere",
         {"", 0, 0, "http://show.test"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"upper-case scheme", {"", 0, 0, "HTTPS://show.test"}, true, {"tlb_current_key_1", 0, 10, "https://old.test"}},
        {"blank before the scheme",
         {"", 0, 0, " https://show.test"},
         true,
         {"tlb_current_key_1", 0, 10, "https://old.test"}},
    };
    for (const auto& c : cases) {
        // mergeSettings writes into its argument, so each row starts from its own copy; otherwise
        // one row's changes would carry into the next.
        Config cfg = current;
        // Only the first member of the request is filled in. The merge rule, the network and the
        // start with Windows keep their defaults and are not what this table tests.
        EXPECT_EQ(mergeSettings(cfg, settingsRequest{c.requested}), c.taken) << c.name;
        EXPECT_TRUE(same(cfg, c.result)) << c.name << ": " << shown(cfg);
    }
}

TEST(serverRefused, table) {
    const struct {
        // A std::string because two rows build their host: DNS allows at most 63 characters in one
        // label, so 63 letters pass and 64 are refused.
        std::string server;
        bool refused;
    } cases[] = {
        {"", false},
        {"https://show.test", false},
        {"http://localhost:8080", false},
        {"http://show.test", false},   // left aside, as any plain http elsewhere
        {"HTTPS://show.test", false},  // left aside
        {"https://", false},           // left aside
        {"http://localhost@127.0.0.2:9999", true},
        {"http://localhost:x@127.0.0.2:9999", true},
        {"https://user@show.test", true},
        {"http://u:p@show.test", true},
        {"ftp://u@show.test", true},
        {"http://localhost.evil.example", true},
        {"http://localhost.evil.example:8080/", true},
        {"http://localhost:99999", true},
        {"http://localhostx", true},
        // A host that is neither an IP address nor a DNS name of ASCII letters, digits and hyphens
        // could never be reached: refused, whatever the scheme.
        {"https://\xD0\xB0pple.example", true},   // a Cyrillic a
        {"https://sh\xD0\xBEw.example/x", true},  // a Cyrillic o
        {"https://evil\xE3\x80\x82"
         "example",
         true},                                  // an ideographic full stop
        {"https://evil%E3%80%82example", true},  // the same, escaped
        {"https://evil;example", true},
        {"https://evil,example:8443/x", true},
        {"https://a&b.example", true},
        {"https://show test", true},
        {"https://-show.example", true},
        {"https://show..example", true},
        {"https://127.1", true},  // an address in a form that systems read differently
        {"http://x_y.example", true},
        {"https://" + std::string(64, 'a') + ".example", true},
        {"https://" + std::string(63, 'a') + ".example", false},
        {"https://xn--pple-43d.example", false},  // the ASCII form of a name in another script
        {"https://show.example.", false},
        {"https://10.0.0.1:8443", false},
        {"https://[2001:db8::1]:8443/x", false},
        {"https://show-1.example/a;b,c&d", false},  // such bytes in the path are no host's
    };
    for (const auto& c : cases) EXPECT_EQ(serverRefused(c.server), c.refused) << c.server;
}

}  // namespace
