// The settings document: its exact bytes for each merge rule, with a refused stored server, and
// with and without the start with Windows.
#include "panel/settingsdoc.h"

#include <gtest/gtest.h>

namespace {

TEST(settingsDocument, bytes) {
    EXPECT_EQ(settingsDocument({mergeRule::htp}), "{\"merge\":\"htp\"}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp}), "{\"merge\":\"ltp\"}\n");
    // The start with Windows only where it applies.
    EXPECT_EQ(settingsDocument({mergeRule::htp, "", true}), "{\"merge\":\"htp\",\"startWithWindows\":true}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp, "", false}), "{\"merge\":\"ltp\",\"startWithWindows\":false}\n");
}

// A stored server that the rule refuses: which one and why, its text escaped like every text of
// the panel's documents.
TEST(settingsDocument, refusedServer) {
    EXPECT_EQ(
        settingsDocument({mergeRule::htp, "http://localhost.lan:8080"}),
        "{\"merge\":\"htp\",\"refusedServer\":{\"reason\":\"en http simple, la cl\xC3\xA9 passerait en clair vers "
        "un autre ordinateur\xC2\xA0; seul celui-ci (localhost, 127.0.0.1 ou [::1]) est permis, sinon "
        "https://\",\"server\":\"http://localhost.lan:8080\"}}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp, "https://a<b>.example"}),
              "{\"merge\":\"ltp\",\"refusedServer\":{\"reason\":\"le nom du serveur n\xE2\x80\x99"
              "est ni une adresse IP ni "
              "un nom de domaine (lettres, chiffres et traits d\xE2\x80\x99union)\",\"server\":\"https://"
              "a\\u003cb\\u003e.example\"}}\n");
    EXPECT_EQ(settingsDocument({mergeRule::htp, "http://localhost.lan:8080", false}),
              "{\"merge\":\"htp\",\"refusedServer\":{\"reason\":\"en http simple, la cl\xC3\xA9 passerait en clair "
              "vers un autre ordinateur\xC2\xA0; seul celui-ci (localhost, 127.0.0.1 ou [::1]) est permis, sinon "
              "https://\",\"server\":\"http://localhost.lan:8080\"},\"startWithWindows\":false}\n")
        << "the start with Windows last, in byte order";
}

}  // namespace
