#include "uplink/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "state/state.h"

TEST(FrameBody, CompactWithMembersInOrder) {
    EXPECT_EQ(frameBody({255, 0, 128, 0, 0, 0, 0, 0}, "tlb_0123456789"),
              R"({"ch":[255,0,128,0,0,0,0,0],"key":"tlb_0123456789"})");
}

TEST(FrameBody, KeyIsAJsonString) {
    // The key comes from the settings file, which may hold anything.
    EXPECT_EQ(frameBody({1, 2, 3, 4, 5, 6, 7, 8}, "a\"b\\<"), R"({"ch":[1,2,3,4,5,6,7,8],"key":"a\"b\\\u003c"})");
}

TEST(FrameURL, EveryTrailingSlashGoes) {
    const std::string path = "/api/v1/public/light/bridge/frame";
    const struct {
        const char* server;
        std::string url;
    } cases[] = {
        {"https://show.example", "https://show.example" + path},
        {"https://show.example/", "https://show.example" + path},
        {"https://show.example///", "https://show.example" + path},
        {"http://localhost:8080/base/", "http://localhost:8080/base" + path},
        {"", path},
        {"///", path},
    };
    for (const auto& c : cases) EXPECT_EQ(frameURL(c.server), c.url) << c.server;
}

TEST(RefusalText, TrimsUnicodeWhiteSpaceAtBothEnds) {
    const struct {
        int status;
        std::string body, text;
    } cases[] = {
        {401, "  bad key\n", "Le serveur refuse (401) : bad key"},
        {500, "", "Le serveur refuse (500) : "},
        {503, " \t\r\n\v\f ", "Le serveur refuse (503) : "},
        // U+00A0, U+3000 and U+2028 before, U+0085 and U+202F after.
        {400, "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8non\xC2\x85\xE2\x80\xAF", "Le serveur refuse (400) : non"},
        // U+200B (zero width space) is not white space.
        {400, "\xE2\x80\x8Bnon", "Le serveur refuse (400) : \xE2\x80\x8Bnon"},
        // Spaces inside stay.
        {403, " clé  refusée ", "Le serveur refuse (403) : clé  refusée"},
        // A character cut at the end is no white space and stays cut, also behind spaces.
        {400, "caf\xC3", "Le serveur refuse (400) : caf\xC3"},
        {400, "x \xC3", "Le serveur refuse (400) : x \xC3"},
        // A lone continuation byte at the start stops the trim.
        {400, "\x80 x", "Le serveur refuse (400) : \x80 x"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalText(c.status, c.body, ""), c.text) << c.body;
}

TEST(RefusalText, ThreeHundredBytesCutInsideACharacter) {
    // 299 "a" and the first byte of "é" (C3 A9): what a 300-byte read of a longer body gives.
    const std::string body = std::string(299, 'a') + "\xC3";
    const std::string text = refusalText(422, body, "tlb_abcdefghij");
    EXPECT_EQ(text, "Le serveur refuse (422) : " + body);
}

TEST(RefusalText, KeyQuotedByTheServerIsMasked) {
    const std::string key = "tlb_Secret0123456789";
    const std::string mask =
        "tlb_Se\xE2\x80\xA6"
        "6789";
    const struct {
        std::string body, text;
    } cases[] = {
        {"unknown key " + key, "unknown key " + mask},
        {key + "," + key + "\n", mask + "," + mask},
        // Overlapping text: each whole occurrence, left to right.
        {key + key.substr(4), mask + key.substr(4)},
        // The text ends in a start of the key longer than the mask's first part: the mask.
        {"key " + key.substr(0, 12), "key " + mask},
        {"key " + key.substr(0, 7) + " \n", "key " + mask},
        // Up to the mask's own first 6 bytes it is left as it stands; so is a start of it inside.
        {"key " + key.substr(0, 6), "key " + key.substr(0, 6)},
        {"key " + key.substr(0, 12) + "!", "key " + key.substr(0, 12) + "!"},
        {"other tlb_Other012345678", "other tlb_Other012345678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalText(401, c.body, key), "Le serveur refuse (401) : " + c.text) << c.body;
}

TEST(RefusalText, KeyAcrossTheCutIsMaskedWhole) {
    // The longest key (84 bytes) and the shortest (14), at every offset around the 300-byte cut, in
    // an answer read as far as reasonReadBytes asks: no more of the key shows than the mask does.
    for (const std::string& key : {"tlb_" + std::string(79, 'k') + "Z", std::string("tlb_Short1234Z")}) {
        const std::string mask = keyMask(key);
        ASSERT_EQ(reasonReadBytes(key), 300 + key.size() - 1);
        for (std::size_t at = 200; at < 310; ++at) {
            const std::string answer = std::string(at, 'a') + key + std::string(400, 'b');
            const std::string text = refusalText(401, answer.substr(0, reasonReadBytes(key)), key);
            std::string want = "Le serveur refuse (401) : " + std::string(std::min<std::size_t>(at, 300), 'a');
            if (at < 300) want += mask;
            if (at + key.size() < 300) want += std::string(300 - at - key.size(), 'b');
            EXPECT_EQ(text, want) << key.size() << " at " << at;
        }
    }
    // An answer that ends, by itself, inside the key beyond the cut: the start before the cut is a
    // start of the key, and shows as the mask.
    const std::string key = "tlb_Secret0123456789";
    const std::string answer = std::string(290, 'a') + key.substr(0, 15);
    EXPECT_EQ(refusalText(401, answer, key), "Le serveur refuse (401) : " + std::string(290, 'a') + keyMask(key));
    // Without a key in force nothing is masked, and the cut stays at 300 bytes.
    EXPECT_EQ(refusalText(500, std::string(400, 'x'), ""), "Le serveur refuse (500) : " + std::string(300, 'x'));
}

TEST(Unreachable, ExactText) {
    EXPECT_EQ(std::string(unreachableText), "Serveur injoignable : v\xC3\xA9rifiez la connexion internet.");
}
