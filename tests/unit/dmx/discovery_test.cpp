// Recognition of E1.31 universe discovery packets: what is one, what is a malformed one.
#include "dmx/discovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/lib/dmx_packets.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes page(std::initializer_list<std::uint16_t> universes, dmxPackets::e131DiscoveryFields f = {}) {
    const std::vector<std::uint16_t> list(universes);
    return dmxPackets::e131Discovery(f, list);
}

bytes with(bytes b, std::size_t at, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values) b.at(at++) = v;
    return b;
}

bytes resized(bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

std::vector<std::uint16_t> many(std::size_t n) {
    std::vector<std::uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(i + 1);
    return v;
}

TEST(parseE131Discovery, aPageAsADeskSendsIt) {
    const bytes d = page({2, 3, 300}, {.page = 1, .lastPage = 2, .cid = 0x5C, .source = "Main desk"});
    ASSERT_EQ(d.size(), 126u);
    universeOffer o;
    ASSERT_EQ(parseE131Discovery(d, o), discoveryError::none);
    EXPECT_EQ(o.page, 1);
    EXPECT_EQ(o.lastPage, 2);
    EXPECT_EQ(o.cid[0], 0x5C);
    EXPECT_EQ(o.cid[15], 0x5C);
    ASSERT_EQ(o.universes(), 3u);
    EXPECT_EQ(o.universe(0), 2);
    EXPECT_EQ(o.universe(2), 300);
    EXPECT_EQ(o.name.size(), 64u);
    EXPECT_EQ(o.name.data(), d.data() + 44);
    EXPECT_EQ(o.list.data(), d.data() + 120);
}

TEST(parseE131Discovery, cases) {
    const bytes good = page({2, 3});
    const std::vector<std::uint16_t> full = many(512), over = many(513);
    struct c {
        const char* name;
        bytes datagram;
        discoveryError want;
    } cases[] = {
        {"an empty list", page({}), discoveryError::none},
        {"512 universes, one page's most", dmxPackets::e131Discovery({}, full), discoveryError::none},
        {"the last page itself", page({7}, {.page = 3, .lastPage = 3}), discoveryError::none},
        // Not this packet at all: not counted.
        {"a data packet", dmxPackets::e131({.universe = 1}), discoveryError::notDiscovery},
        {"no identifier", with(good, 4, {'X'}), discoveryError::notDiscovery},
        {"root vector of data", with(good, 21, {0x04}), discoveryError::notDiscovery},
        {"synchronization framing", with(good, 43, {0x01}), discoveryError::notDiscovery},
        {"another discovery vector", with(good, 117, {0x02}), discoveryError::notDiscovery},
        {"too short for a framing vector", resized(good, 43), discoveryError::notDiscovery},
        // Malformed: dropped and counted.
        {"cut before the list", resized(good, 119), discoveryError::badLength},
        {"cut inside the list", resized(good, 122), discoveryError::badLength},
        {"odd list length", with(good, 113, {static_cast<std::uint8_t>(good[113] + 1)}), discoveryError::badLength},
        {"root length off by one", with(good, 17, {static_cast<std::uint8_t>(good[17] + 1)}),
         discoveryError::badLength},
        {"framing length off by one", with(good, 39, {static_cast<std::uint8_t>(good[39] - 1)}),
         discoveryError::badLength},
        {"discovery layer shorter than its header", with(with(good, 112, {0x70, 0x06}), 16, {0x70, 0x66}),
         discoveryError::badLength},
        {"page above the last page", page({2}, {.page = 2, .lastPage = 1}), discoveryError::pageAboveLast},
        {"descending", page({3, 2}), discoveryError::unsorted},
        {"a universe twice", page({2, 2}), discoveryError::unsorted},
        {"bytes past the declared list", with(resized(good, good.size() + 2), 124, {0x00, 0x09}),
         discoveryError::tooManyUniverses},
        {"513 universes", dmxPackets::e131Discovery({}, over), discoveryError::tooManyUniverses},
    };
    for (const c& k : cases) {
        universeOffer o;
        EXPECT_EQ(parseE131Discovery(k.datagram, o), k.want)
            << k.name << ": " << discoveryErrorName(parseE131Discovery(k.datagram, o));
    }
}

}  // namespace
