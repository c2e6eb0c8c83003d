// The table of offered universes: pages replacing their own part of a source's list, expiry, bounds.
#include "state/discovered.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

// A page's list in the wire form: 2 bytes per universe, high byte first.
struct pageOf {
    std::vector<std::uint8_t> list;
    std::array<std::uint8_t, 64> name{};
    universeOffer offer;
    pageOf(std::uint8_t cid, std::uint8_t page, std::uint8_t last, std::vector<std::uint16_t> universes,
           std::string_view source = "desk") {
        for (const std::uint16_t u : universes) {
            list.push_back(static_cast<std::uint8_t>(u >> 8));
            list.push_back(static_cast<std::uint8_t>(u & 0xFF));
        }
        std::copy(source.begin(), source.end(), name.begin());
        offer.cid.fill(cid);
        offer.name = name;
        offer.page = page;
        offer.lastPage = last;
        offer.list = list;
        offer.sender = 0x0A000001;
    }
};

std::vector<std::uint16_t> listOf(const offeringSource& r) {
    return {r.universes.begin(), r.universes.begin() + r.count};
}

const offeringSource* find(const discoveryTable& t, std::uint8_t cid) {
    for (const offeringSource& r : t.rows)
        if (r.used && r.cid[0] == cid) return &r;
    return nullptr;
}

TEST(recordOffer, pagesMakeOneListAndEachReplacesItsOwnPart) {
    auto t = std::make_unique<discoveryTable>();
    recordOffer(*t, pageOf(1, 0, 1, {1, 2, 3}).offer, t0);
    recordOffer(*t, pageOf(1, 1, 1, {700, 800}).offer, t0 + 1s);
    ASSERT_NE(find(*t, 1), nullptr);
    EXPECT_EQ(listOf(*find(*t, 1)), (std::vector<std::uint16_t>{1, 2, 3, 700, 800}));
    // Page 0 again, with one universe less and one more: page 1's part stays.
    recordOffer(*t, pageOf(1, 0, 1, {2, 3, 4}).offer, t0 + 10s);
    EXPECT_EQ(listOf(*find(*t, 1)), (std::vector<std::uint16_t>{2, 3, 4, 700, 800}));
    // The list shrinks to one page: what page 1 listed goes.
    recordOffer(*t, pageOf(1, 0, 0, {2, 5}).offer, t0 + 20s);
    EXPECT_EQ(listOf(*find(*t, 1)), (std::vector<std::uint16_t>{2, 5}));
    // A universe that moved from one page to the next is kept once.
    recordOffer(*t, pageOf(1, 0, 1, {2, 5}).offer, t0 + 21s);
    recordOffer(*t, pageOf(1, 1, 1, {5, 6}).offer, t0 + 22s);
    EXPECT_EQ(listOf(*find(*t, 1)), (std::vector<std::uint16_t>{2, 5, 6}));
}

TEST(recordOffer, aListGoesAfterItsHoldTimeAndTheSourceStartsAfresh) {
    auto t = std::make_unique<discoveryTable>();
    recordOffer(*t, pageOf(1, 0, 0, {2}, "Main").offer, t0);
    EXPECT_TRUE(liveOffer(*find(*t, 1), t0 + 24999ms));
    EXPECT_FALSE(liveOffer(*find(*t, 1), t0 + 25s));
    recordOffer(*t, pageOf(1, 0, 1, {9}, "Main 2").offer, t0 + 30s);
    EXPECT_EQ(listOf(*find(*t, 1)), (std::vector<std::uint16_t>{9}));
    EXPECT_STREQ(find(*t, 1)->name.data(), "Main 2");
    EXPECT_TRUE(offers(*find(*t, 1), 9));
    EXPECT_FALSE(offers(*find(*t, 1), 2));
}

TEST(recordOffer, boundedRowsAndUniverses) {
    auto t = std::make_unique<discoveryTable>();
    // More sources than rows: while every row's list is live, a newcomer is not kept (a flood cannot
    // push a desk's announcement out), however often it announces.
    for (std::uint8_t i = 0; i < offerSources + 1; ++i) recordOffer(*t, pageOf(i + 1, 0, 0, {i}).offer, t0 + i * 1ms);
    for (int k = 1; k <= 20; ++k) recordOffer(*t, pageOf(offerSources + 1, 0, 0, {9}).offer, t0 + k * 1s);
    EXPECT_NE(find(*t, 1), nullptr);
    EXPECT_EQ(find(*t, offerSources + 1), nullptr);
    EXPECT_EQ(t->unkept, 21);
    // Once a list has gone (25 s unheard), its row is free for a newcomer.
    for (std::uint8_t i = 1; i < offerSources; ++i) recordOffer(*t, pageOf(i + 1, 0, 0, {i}).offer, t0 + 20s);
    recordOffer(*t, pageOf(offerSources + 1, 0, 0, {9}).offer, t0 + 25s);
    EXPECT_EQ(find(*t, 1), nullptr);
    ASSERT_NE(find(*t, offerSources + 1), nullptr);
    EXPECT_EQ(find(*t, offerSources + 1)->firstSeen, t0 + 25s);
    *t = discoveryTable{};
    // Two full pages: a row keeps the lowest offerUniverses and says it left some out.
    std::vector<std::uint16_t> low, high;
    for (std::uint16_t u = 1; u <= 512; ++u) low.push_back(u), high.push_back(static_cast<std::uint16_t>(u + 1000));
    recordOffer(*t, pageOf(0x77, 0, 1, low).offer, t0 + 1s);
    recordOffer(*t, pageOf(0x77, 1, 1, high).offer, t0 + 1s);
    const offeringSource* r = find(*t, 0x77);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, offerUniverses);
    EXPECT_TRUE(r->truncated);
    EXPECT_EQ(r->universes[offerUniverses - 1], 512);
}

}  // namespace
