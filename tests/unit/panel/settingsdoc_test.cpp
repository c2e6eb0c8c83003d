// The settings document: its exact bytes for each merge rule, with a refused stored server, and
// with and without the start with Windows.
#include "panel/settingsdoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace {

TEST(settingsDocument, bytes) {
    EXPECT_EQ(settingsDocument({mergeRule::htp}),
              "{\"merge\":\"htp\",\"network\":null,\"networks\":[],\"silence\":\"hold\",\"silenceSeconds\":5}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp}),
              "{\"merge\":\"ltp\",\"network\":null,\"networks\":[],\"silence\":\"hold\",\"silenceSeconds\":5}\n");
    // The start with Windows only where it applies.
    EXPECT_EQ(settingsDocument({mergeRule::htp, {}, true}),
              "{\"merge\":\"htp\",\"network\":null,\"networks\":[],\"silence\":\"hold\",\"silenceSeconds\":5,"
              "\"startWithWindows\":true}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp, {}, false}),
              "{\"merge\":\"ltp\",\"network\":null,\"networks\":[],\"silence\":\"hold\",\"silenceSeconds\":5,"
              "\"startWithWindows\":false}\n");
}

ifaceAddress v4(std::initializer_list<std::uint8_t> a, const char* name, bool up = true, bool loopback = false) {
    ifaceAddress e;
    std::copy(a.begin(), a.end(), e.octets.begin());
    e.length = 4;
    e.up = up;
    e.loopback = loopback;
    e.name = name;
    e.index = 7;
    return e;
}

// The choices: the IPv4 addresses of the interfaces that are up, loopback and IPv6 left out; the
// chosen network with whether it is there.
TEST(settingsDocument, networks) {
    settingsSnapshot s;
    ifaceAddress v6;
    v6.length = 16;
    v6.up = true;
    v6.name = "eth0";
    s.ifaces = {v4({127, 0, 0, 1}, "lo", true, true), v4({10, 0, 0, 5}, "eth0"), v6,
                v4({192, 168, 1, 20}, "Wi-Fi \"2\""), v4({10, 9, 0, 1}, "down0", false)};
    s.network = {"eth0", "10.0.0.5"};
    s.scope = {.all = false, .present = true, .index = 7};
    EXPECT_EQ(settingsDocument(s),
              R"({"merge":"htp","network":{"address":"10.0.0.5","name":"eth0","present":true},)"
              R"("networks":[{"address":"10.0.0.5","name":"eth0"},)"
              R"({"address":"192.168.1.20","name":"Wi-Fi \"2\""}],"silence":"hold","silenceSeconds":5})"
              "\n");
    s.scope.present = false;
    EXPECT_NE(settingsDocument(s).find(R"("present":false)"), std::string::npos);
}

// A stored server that the rule refuses: which one and why, its text escaped like every text of
// the panel's documents.
TEST(settingsDocument, refusedServer) {
    EXPECT_EQ(settingsDocument({mergeRule::htp, {"http://show.lan:8080", settingFault::serverPlainElsewhere}}),
              "{\"merge\":\"htp\",\"network\":null,\"networks\":[],\"refusedServer\":{\"reason\":\"en http simple, la "
              "cl\xC3\xA9 passerait en clair vers "
              "un autre ordinateur\xC2\xA0; seul celui-ci (localhost, 127.0.0.1 ou [::1]) est permis, sinon "
              "https://\",\"server\":\"http://show.lan:8080\"},\"silence\":\"hold\",\"silenceSeconds\":5}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp, {"https://a<b>.example", settingFault::serverHost}}),
              "{\"merge\":\"ltp\",\"network\":null,\"networks\":[],\"refusedServer\":{\"reason\":\"le nom du serveur "
              "n\xE2\x80\x99"
              "est ni une adresse IP ni "
              "un nom de domaine (lettres, chiffres et traits d\xE2\x80\x99union)\",\"server\":\"https://"
              "a\\u003cb\\u003e.example\"},\"silence\":\"hold\",\"silenceSeconds\":5}\n");
    EXPECT_EQ(
        settingsDocument({mergeRule::htp, {"http://localhost.lan:8080", settingFault::serverPlainElsewhere}, false}),
        "{\"merge\":\"htp\",\"network\":null,\"networks\":[],\"refusedServer\":{\"reason\":\"en http simple, la "
        "cl\xC3\xA9 passerait en clair "
        "vers un autre ordinateur\xC2\xA0; seul celui-ci (localhost, 127.0.0.1 ou [::1]) est permis, sinon "
        "https://\",\"server\":\"http://"
        "localhost.lan:8080\"},\"silence\":\"hold\",\"silenceSeconds\":5,\"startWithWindows\":false}\n")
        << "the start with Windows last, in byte order";
    settingsSnapshot idn;
    idn.serverInUse = "https://xn--clairage-90a.example";
    idn.startWithWindows = true;
    EXPECT_EQ(settingsDocument(idn),
              "{\"merge\":\"htp\",\"network\":null,\"networks\":[],\"serverInUse\":\"https://"
              "xn--clairage-90a.example\",\"silence\":\"hold\",\"silenceSeconds\":5,\"startWithWindows\":true}\n");
}

}  // namespace
