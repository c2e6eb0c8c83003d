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

// The four first members of a request as a Config, an address not given as 0.
Config firstFour(const settingsRequest& r) { return {r.key, r.universe, r.address.value_or(0), r.server}; }

TEST(decodeSettingsRequest, table) {
    const std::string padded = "{\"universe\":7" + std::string(5000, ' ') + "}";
    const struct {
        const char* name;
        std::string body;
        bool readable;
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
        const auto got = decodeSettingsRequest(c.body);
        ASSERT_EQ(got.has_value(), c.readable) << c.name;
        if (got) {
            EXPECT_TRUE(same(firstFour(*got), c.cfg)) << c.name << ": " << shown(firstFour(*got));
        }
    }
}

// The members after the first four are asked for only where the request names them.
TEST(decodeSettingsRequest, laterMembers) {
    const struct {
        const char* body;
        bool readable;
        std::optional<std::string> merge;
        std::optional<networkChoice> network;
        std::optional<bool> startWithWindows;
        std::optional<std::int64_t> address;
    } cases[] = {
        {R"({"universe":2})", true, {}, {}, {}, {}},
        {R"({"MERGE":"Ltp","address":3})", true, "Ltp", {}, {}, 3},
        {R"({"merge":"ltp","merge":null,"address":3,"address":null})", true, {}, {}, {}, {}},
        {R"({"merge":1})", false, {}, {}, {}, {}},
        {R"({"merge":["ltp"]})", false, {}, {}, {}, {}},
        {R"({"network":{}})", true, {}, networkChoice{}, {}, {}},
        {R"({"NETWORK":{"NAME":"Wi-Fi","Address":"192.168.1.20","up":true}})",
         true,
         {},
         networkChoice{"Wi-Fi", "192.168.1.20"},
         {},
         {}},
        {R"({"network":{"name":"Wi-Fi"}})", true, {}, networkChoice{"Wi-Fi", ""}, {}, {}},
        {R"({"network":"Wi-Fi"})", false, {}, {}, {}, {}},
        {R"({"network":{"name":5,"address":"192.168.1.20"}})", false, {}, {}, {}, {}},
        {R"({"network":[{"name":"Wi-Fi"}]})", false, {}, {}, {}, {}},
        {R"({"startwithwindows":false})", true, {}, {}, false, {}},
        {R"({"startWithWindows":true,"startWithWindows":false})", true, {}, {}, false, {}},
        {R"({"startWithWindows":null})", true, {}, {}, {}, {}},
        {R"({"startWithWindows":"true"})", false, {}, {}, {}, {}},
        {R"({"startWithWindows":1})", false, {}, {}, {}, {}},
        {R"({"silence":5})", false, {}, {}, {}, {}},
        {R"({"silenceSeconds":"5"})", false, {}, {}, {}, {}},
        {R"({"silenceSeconds":2.5})", false, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto got = decodeSettingsRequest(c.body);
        ASSERT_EQ(got.has_value(), c.readable) << c.body;
        if (!got) continue;
        EXPECT_EQ(got->merge, c.merge) << c.body;
        EXPECT_EQ(got->network, c.network) << c.body;
        EXPECT_EQ(got->startWithWindows, c.startWithWindows) << c.body;
        EXPECT_EQ(got->address, c.address) << c.body;
    }
    const auto silence = decodeSettingsRequest(R"({"SILENCE":"Black","silenceseconds":9,"silence":null})");
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->silence, std::nullopt);
    EXPECT_EQ(silence->silenceSeconds, 9);
}

// Each setting's accepted, left-aside and refused forms, applied over the same settings in force:
// what the settings become, what the outcome says was left aside, and the refusal.
TEST(applySettingsRequest, table) {
    const Config current{"tlb_current_key_1", 5, 10, "https://old.test", mergeRule::ltp, {"eth0", "10.0.0.5"}};
    const std::string key = "tlb_" + std::string(80, 'x');
    using f = settingFault;
    const struct {
        const char* body;
        f refusal;      // none: applied
        setting which;  // the setting that changes or is left aside
        f aside;        // why it was left aside
        Config result;  // when applied
        bool sessionApplies = false;
    } cases[] = {
        {R"({})",
         f::none,
         setting::universe,
         f::none,
         {"tlb_current_key_1", 0, 10, "https://old.test", mergeRule::ltp, {"eth0", "10.0.0.5"}}},
        {R"({"key":"tlb_new-key_0123","universe":63999,"address":505,"server":"https://new.test"})",
         f::none,
         setting::key,
         f::none,
         {"tlb_new-key_0123", 63999, 505, "https://new.test", mergeRule::ltp, {"eth0", "10.0.0.5"}}},
        {R"({"key":"abc_0123456789","universe":3})", f::keyForm, setting::key, f::none, current},
        {R"({"key":"tlb_012345678"})", f::keyForm, setting::key, f::none, current},
        {R"({"key":" tlb_0123456789"})", f::keyForm, setting::key, f::none, current},
        {R"({"universe":-1})", f::none, setting::universe, f::universeRange, current},
        {R"({"universe":64000,"address":7})",
         f::none,
         setting::universe,
         f::universeRange,
         {"tlb_current_key_1", 5, 7, "https://old.test", mergeRule::ltp, {"eth0", "10.0.0.5"}}},
        {R"({"universe":5,"address":506})", f::none, setting::address, f::addressRange, current},
        {R"({"universe":5,"address":0})", f::none, setting::address, f::addressRange, current},
        {R"({"universe":5,"address":1})",
         f::none,
         setting::address,
         f::none,
         {"tlb_current_key_1", 5, 1, "https://old.test", mergeRule::ltp, {"eth0", "10.0.0.5"}}},
        {R"({"universe":5,"server":"https://a.test/x///"})",
         f::none,
         setting::server,
         f::none,
         {"tlb_current_key_1", 5, 10, "https://a.test/x", mergeRule::ltp, {"eth0", "10.0.0.5"}}},
        {R"({"universe":5,"server":"http://localhost:8080/"})",
         f::none,
         setting::server,
         f::none,
         {"tlb_current_key_1", 5, 10, "http://localhost:8080", mergeRule::ltp, {"eth0", "10.0.0.5"}}},
        {R"({"universe":5,"server":"https://éclairage.example/"})",
         f::none,
         setting::server,
         f::none,
         {"tlb_current_key_1",
          5,
          10,
          "https://\xC3\xA9"
          "clairage.example",
          mergeRule::ltp,
          {"eth0", "10.0.0.5"}}},
        {R"({"universe":5,"server":"https://x.test:0"})", f::none, setting::server, f::serverPort, current},
        {R"({"universe":5,"server":"https://x.test:65536"})", f::none, setting::server, f::serverPort, current},
        {R"({"universe":5,"server":"http://show.test"})", f::none, setting::server, f::serverPlainElsewhere, current},
        {R"({"universe":5,"server":"HTTPS://show.test"})", f::none, setting::server, f::serverNotHttps, current},
        {R"({"universe":5,"server":"ftp://show.test"})", f::none, setting::server, f::serverNotHttps, current},
        {R"({"universe":4,"server":"http://localhostfoo"})", f::serverLookalike, setting::server, f::none, current},
        {R"({"universe":4,"server":"https://a_b.example"})", f::serverHost, setting::server, f::none, current},
        {R"({"universe":4,"server":"https://user@x.example"})", f::serverUser, setting::server, f::none, current},
        {R"({"universe":5,"merge":"HTP"})",
         f::none,
         setting::merge,
         f::none,
         {"tlb_current_key_1", 5, 10, "https://old.test", mergeRule::htp, {"eth0", "10.0.0.5"}}},
        {R"({"universe":5,"merge":"bogus"})", f::none, setting::merge, f::mergeUnknown, current},
        {R"({"universe":5,"network":{"name":"Wi-Fi"}})", f::none, setting::network, f::networkHalf, current},
        {R"({"universe":5,"network":{"address":"10.0.0.1"}})", f::none, setting::network, f::networkHalf, current},
        {R"({"universe":5,"network":{"name":"Wi-Fi","address":"010.0.0.1"}})", f::none, setting::network,
         f::networkAddress, current},
        {R"({"universe":5,"network":{"name":"Wi-Fi","address":"10.1"}})", f::none, setting::network, f::networkAddress,
         current},
        {R"({"universe":5,"network":{}})",
         f::none,
         setting::network,
         f::none,
         {"tlb_current_key_1", 5, 10, "https://old.test", mergeRule::ltp, {}}},
        {R"({"universe":5,"silence":"Fade","silenceSeconds":20})",
         f::none,
         setting::silence,
         f::none,
         {"tlb_current_key_1",
          5,
          10,
          "https://old.test",
          mergeRule::ltp,
          {"eth0", "10.0.0.5"},
          {silenceAction::fade, 20}}},
        {R"({"universe":5,"silence":"dim"})", f::none, setting::silence, f::silenceUnknown, current},
        // Each member on its own verdict: the delay out of range is left aside, the choice taken.
        {R"({"universe":5,"silence":"black","silenceSeconds":61})",
         f::none,
         setting::silenceSeconds,
         f::silenceSecondsRange,
         {"tlb_current_key_1",
          5,
          10,
          "https://old.test",
          mergeRule::ltp,
          {"eth0", "10.0.0.5"},
          {silenceAction::black, 5}}},
        {R"({"universe":5,"silenceSeconds":0})", f::none, setting::silenceSeconds, f::silenceSecondsRange, current},
        {R"({"universe":5,"startWithWindows":false})", f::none, setting::startWithWindows, f::none, current},
        {R"({"universe":5,"startWithWindows":true})", f::startWithWindowsHere, setting::startWithWindows, f::none,
         current},
        {R"({"universe":5,"startWithWindows":true})", f::none, setting::startWithWindows, f::none, current, true},
        // The first refusal in the order of the settings answers; nothing is left aside then.
        {R"({"key":"nope","server":"https://u@x.test","universe":-1})", f::keyForm, setting::universe, f::none,
         current},
    };
    for (const auto& c : cases) {
        const auto request = decodeSettingsRequest(c.body);
        ASSERT_TRUE(request) << c.body;
        Config cfg = current;
        const settingsOutcome out = applySettingsRequest(cfg, *request, c.sessionApplies);
        EXPECT_EQ(out.refusal, c.refusal) << c.body;
        EXPECT_EQ(out.leftAside[static_cast<std::size_t>(c.which)], c.aside) << c.body;
        for (std::size_t i = 0; i < settingCount; ++i) {
            if (i != static_cast<std::size_t>(c.which)) {
                EXPECT_EQ(out.leftAside[i], f::none) << c.body << " " << i;
            }
        }
        const Config& want = c.refusal == f::none ? c.result : current;
        EXPECT_TRUE(same(cfg, want)) << c.body << ": " << shown(cfg);
        EXPECT_EQ(cfg.Merge, want.Merge) << c.body;
        EXPECT_EQ(cfg.Network, want.Network) << c.body;
        EXPECT_EQ(cfg.Silence, want.Silence) << c.body;
    }
    // The longest key; one more character is refused.
    Config cfg = current;
    EXPECT_EQ(applySettingsRequest(cfg, settingsRequest{.key = key}, false).refusal, f::none);
    EXPECT_EQ(cfg.Key, key);
    EXPECT_EQ(applySettingsRequest(cfg, settingsRequest{.key = key + "x"}, false).refusal, f::keyForm);
}

}  // namespace
