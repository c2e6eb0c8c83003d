// The rules of the settings: each setting's verdicts and the sentences that tell them.
#include "common/settings_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using f = settingFault;
using v = verdictKind;

TEST(checkServer, table) {
    const struct {
        std::string server;
        verdictKind kind;
        settingFault fault;
        std::string text;   // when used
        std::string inUse;  // when used and requested in another form
    } cases[] = {
        {"", v::leaveAside, f::none, "", ""},
        {"https://show.example", v::use, f::none, "https://show.example", ""},
        {"https://show.example:8443/base///", v::use, f::none, "https://show.example:8443/base", ""},
        {"https://10.0.0.1", v::use, f::none, "https://10.0.0.1", ""},
        {"https://[2001:db8::1]:8443", v::use, f::none, "https://[2001:db8::1]:8443", ""},
        {"https://xn--pple-43d.example", v::use, f::none, "https://xn--pple-43d.example", ""},
        {"http://localhost:8080/", v::use, f::none, "http://localhost:8080", ""},
        {"http://127.0.0.1:8080/x", v::use, f::none, "http://127.0.0.1:8080/x", ""},
        {"http://[::1]:8080", v::use, f::none, "http://[::1]:8080", ""},
        // Names in letters of their own language, taken in their IDNA form as browsers take them.
        {"https://\xC3\xA9"
         "clairage.example/",
         v::use, f::none,
         "https://\xC3\xA9"
         "clairage.example",
         "https://xn--clairage-90a.example"},
        {"https://\xC3\x89"
         "CLAIRAGE.example:8443/show/",
         v::use, f::none,
         "https://\xC3\x89"
         "CLAIRAGE.example:8443/show",
         "https://xn--clairage-90a.example:8443/show"},
        {"https://\xD0\xB0pple.example", v::use, f::none, "https://\xD0\xB0pple.example",
         "https://xn--pple-43d.example"},
        {"https://%C3%A9clairage.example", v::use, f::none, "https://%C3%A9clairage.example",
         "https://xn--clairage-90a.example"},
        // Left aside: what is no https:// URL, a port out of range, plain http elsewhere.
        {"ftp://show.example", v::leaveAside, f::serverNotHttps, "", ""},
        {"HTTPS://show.example", v::leaveAside, f::serverNotHttps, "", ""},
        {" https://show.example", v::leaveAside, f::serverNotHttps, "", ""},
        {"https://", v::leaveAside, f::serverNotHttps, "", ""},
        {"show server", v::leaveAside, f::serverNotHttps, "", ""},
        {"https://show.example:0", v::leaveAside, f::serverPort, "", ""},
        {"https://show.example:65536/", v::leaveAside, f::serverPort, "", ""},
        {"http://localhost:99999", v::leaveAside, f::serverPort, "", ""},
        {"https://show.example:8x/", v::leaveAside, f::serverPort, "", ""},
        {"http://show.example", v::leaveAside, f::serverPlainElsewhere, "", ""},
        {"http://127.0.0.2:8080", v::leaveAside, f::serverPlainElsewhere, "", ""},
        {"http://127.0.0.1.example", v::leaveAside, f::serverPlainElsewhere, "", ""},
        // Refused: a user before the host, a host no name has, a name that only begins like localhost.
        {"https://u:p@show.example", v::refuse, f::serverUser, "", ""},
        {"http://localhost@127.0.0.2", v::refuse, f::serverUser, "", ""},
        {"ftp://u@show.example", v::refuse, f::serverUser, "", ""},
        {"https://a_b.example", v::refuse, f::serverHost, "", ""},
        {"https://evil;example", v::refuse, f::serverHost, "", ""},
        {"https://a,b.example", v::refuse, f::serverHost, "", ""},
        {"https://show example", v::refuse, f::serverHost, "", ""},
        {"https://-show.example", v::refuse, f::serverHost, "", ""},
        {"https://show..example", v::refuse, f::serverHost, "", ""},
        {"https://127.1", v::refuse, f::serverHost, "", ""},
        {"https://" + std::string(64, 'a') + ".example", v::refuse, f::serverHost, "", ""},
        {"https://\xE2\x80\x8B-x.example", v::refuse, f::serverHost, "", ""},  // no IDNA form
        {"http://localhostfoo", v::refuse, f::serverLookalike, "", ""},
        {"http://localhost.lan:8080", v::refuse, f::serverLookalike, "", ""},
        {"http://LOCALHOST.evil.example/", v::refuse, f::serverLookalike, "", ""},
    };
    for (const auto& c : cases) {
        const serverVerdict got = checkServer(c.server);
        EXPECT_EQ(got.kind, c.kind) << c.server;
        EXPECT_EQ(got.fault, c.fault) << c.server;
        EXPECT_EQ(got.text, c.text) << c.server;
        EXPECT_EQ(got.inUse, c.inUse) << c.server;
    }
}

TEST(hopFault, everyURLOfTheChain) {
    const struct {
        const char* url;
        settingFault fault;
    } cases[] = {
        {"https://show.example/x", f::none},
        {"http://localhost:1/x", f::none},
        {"http://127.0.0.1/x", f::none},
        {"http://[::1]/x", f::none},
        {"https://\xC3\xA9t\xC3\xA9.example/", f::none},  // requested in its IDNA form
        {"https://u@show.example/x", f::serverUser},
        {"https://a_b.example/", f::serverHost},
        {"http://show.example/", f::serverPlainElsewhere},
        {"http://localhost.example/", f::serverPlainElsewhere},
    };
    for (const auto& c : cases) {
        const auto u = parseURL(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(hopFault(*u), c.fault) << c.url;
    }
}

TEST(settingChecks, rangesAndWords) {
    const struct {
        const char* what;
        settingVerdict got;
        verdictKind kind;
        settingFault fault;
    } cases[] = {
        {"no key", checkKey(""), v::leaveAside, f::none},
        {"a key", checkKey("tlb_0123456789"), v::use, f::none},
        {"a key of 80", checkKey("tlb_" + std::string(80, 'x')), v::use, f::none},
        {"a key of 81", checkKey("tlb_" + std::string(81, 'x')), v::refuse, f::keyForm},
        {"a key with a line feed", checkKey("tlb_0123456789\n"), v::refuse, f::keyForm},
        {"universe 0", checkUniverse(0), v::use, f::none},
        {"universe 63999", checkUniverse(63999), v::use, f::none},
        {"universe 64000", checkUniverse(64000), v::leaveAside, f::universeRange},
        {"universe -1", checkUniverse(-1), v::leaveAside, f::universeRange},
        {"address 1", checkAddress(1), v::use, f::none},
        {"address 505", checkAddress(505), v::use, f::none},
        {"address 0", checkAddress(0), v::leaveAside, f::addressRange},
        {"address 506", checkAddress(506), v::leaveAside, f::addressRange},
        {"address INT64_MIN", checkAddress(INT64_MIN), v::leaveAside, f::addressRange},
        {"htp", checkMerge("htp"), v::use, f::none},
        {"HTP", checkMerge("HTP"), v::use, f::none},
        {"Ltp", checkMerge("Ltp"), v::use, f::none},
        {"bogus", checkMerge("bogus"), v::leaveAside, f::mergeUnknown},
        {"no merge word", checkMerge(""), v::leaveAside, f::mergeUnknown},
        {"every network", checkNetwork("", ""), v::use, f::none},
        {"a network", checkNetwork("eth0", "10.0.0.5"), v::use, f::none},
        {"a name of 256", checkNetwork(std::string(256, 'x'), "10.0.0.5"), v::use, f::none},
        {"a name of 257", checkNetwork(std::string(257, 'x'), "10.0.0.5"), v::leaveAside, f::networkNameLength},
        {"an address alone", checkNetwork("", "10.0.0.5"), v::leaveAside, f::networkHalf},
        {"a name alone", checkNetwork("eth0", ""), v::leaveAside, f::networkHalf},
        {"10.0.0.500", checkNetwork("eth0", "10.0.0.500"), v::leaveAside, f::networkAddress},
        {"010.0.0.1", checkNetwork("eth0", "010.0.0.1"), v::leaveAside, f::networkAddress},
        {"10.1", checkNetwork("eth0", "10.1"), v::leaveAside, f::networkAddress},
        {"::1", checkNetwork("eth0", "::1"), v::leaveAside, f::networkAddress},
        {"hold", checkSilence("hold"), v::use, f::none},
        {"Black", checkSilence("Black"), v::use, f::none},
        {"FADE", checkSilence("FADE"), v::use, f::none},
        {"dim", checkSilence("dim"), v::leaveAside, f::silenceUnknown},
        {"no silence word", checkSilence(""), v::leaveAside, f::silenceUnknown},
        {"1 s", checkSilenceSeconds(1), v::use, f::none},
        {"60 s", checkSilenceSeconds(60), v::use, f::none},
        {"0 s", checkSilenceSeconds(0), v::leaveAside, f::silenceSecondsRange},
        {"61 s", checkSilenceSeconds(61), v::leaveAside, f::silenceSecondsRange},
        {"-5 s", checkSilenceSeconds(-5), v::leaveAside, f::silenceSecondsRange},
        {"start: false, not here", checkStartWithWindows(false, false), v::use, f::none},
        {"start: true, not here", checkStartWithWindows(true, false), v::refuse, f::startWithWindowsHere},
        {"start: true, here", checkStartWithWindows(true, true), v::use, f::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.kind, c.kind) << c.what;
        EXPECT_EQ(c.got.fault, c.fault) << c.what;
    }
    EXPECT_EQ(checkMerge("LTP").rule, "ltp");
    EXPECT_EQ(checkSilence("FADE").action, "fade");
    EXPECT_EQ(addressFromFile(0), 1);
    EXPECT_EQ(addressFromFile(-4), 1);
    EXPECT_EQ(addressFromFile(600), 600);
}

// Every fault has its setting and its reason, and the sentences name the setting with its fault.
TEST(settingSentences, everyFault) {
    EXPECT_EQ(refusalSentence(f::serverUser),
              "Adresse du serveur refusée : elle porte un nom d’utilisateur avant le nom du serveur.");
    EXPECT_EQ(refusalSentence(f::keyForm), "Cette clé ne ressemble pas à une clé de pont (elle commence par tlb_).");
    EXPECT_EQ(refusalSentence(f::startWithWindowsHere),
              "Démarrage avec Windows refusé : il ne concerne que le pont installé sur cet ordinateur Windows.");
    EXPECT_EQ(leftAsideSentence(f::universeRange), "Univers DMX laissé de côté : il doit être un nombre de 0 à 63999.");
    EXPECT_EQ(leftAsideSentence(f::serverPort),
              "Adresse du serveur laissée de côté : le port doit être un nombre de 1 à 65535.");
    EXPECT_EQ(leftAsideSentence(f::silenceSecondsRange),
              "Délai « Si la console se tait » laissé de côté : il doit être un nombre de secondes de 1 à 60.");
    EXPECT_EQ(faultReason(f::none), "");
    std::set<std::string_view> reasons;
    for (std::size_t i = 1; i < settingFaultCount; ++i) {
        const auto fault = static_cast<settingFault>(i);
        EXPECT_FALSE(faultReason(fault).empty()) << i;
        reasons.insert(faultReason(fault));
    }
    EXPECT_EQ(reasons.size(), settingFaultCount - 1) << "one reason per fault";
    for (std::size_t i = 0; i < settingCount; ++i) EXPECT_EQ(settingTable[i].id, static_cast<setting>(i));
    // The default server passes its own rule.
    EXPECT_EQ(checkServer("https://show.tavrinslight.invalid").kind, v::use);
}

}  // namespace
