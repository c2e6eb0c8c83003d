// Recognition of ArtDmx and E1.31 data packets, over bytes as they arrive from the socket.
#include "dmx/datagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "dmx/discovery.h"
#include "dmx/receive.h"
#include "tests/lib/dmx_packets.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bytes ramp(std::size_t n) {  // data byte k (0-based) holds (k + 1) % 256, so slot 1 is 1
    bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i + 1) % 256);
    return v;
}

// A valid ArtDmx of universe 1 declaring `length` data bytes; the data itself is appended by the caller.
bytes artDmx(std::uint16_t length) { return dmxPackets::artDmx({.universe = 1, .length = length, .sequence = 1}); }

// A valid E1.31 data packet header of universe 1 announcing 512 slots, as a desk sends it; slot data
// is appended by the caller.
bytes e131() { return dmxPackets::e131({.universe = 1, .sequence = 7, .source = "desk"}); }

struct parseCase {
    const char* name;
    bytes datagram;
    bool accepted;
    std::int64_t universe = 0;
    std::size_t dataLength = 0;
};

bytes with(bytes b, std::size_t at, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values) b.at(at++) = v;
    return b;
}

bytes shortened(bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

void check(const parseCase& c, const std::function<std::optional<dmxData>(std::span<const std::uint8_t>)>& parse,
           std::size_t dataAt) {
    const std::optional<dmxData> got = parse(c.datagram);
    ASSERT_EQ(got.has_value(), c.accepted) << c.name;
    if (!got) return;
    EXPECT_EQ(got->universe, c.universe) << c.name;
    EXPECT_EQ(got->slots.size(), c.dataLength) << c.name;
    // A view into the datagram itself, slot 1 first: nothing is copied.
    EXPECT_EQ(got->slots.data(), c.datagram.data() + dataAt) << c.name;
}

TEST(parseArtDmx, table) {
    const parseCase cases[] = {
        {"512 slots in 530 bytes", cat({artDmx(512), ramp(512)}), true, 1, 512},
        {"byte 7 not zero", with(cat({artDmx(2), ramp(2)}), 7, {0x41}), true, 1, 2},
        {"protocol version 0", with(cat({artDmx(2), ramp(2)}), 10, {0x00, 0x00}), true, 1, 2},
        {"protocol version 0xFFFF", with(cat({artDmx(2), ramp(2)}), 10, {0xFF, 0xFF}), true, 1, 2},
        {"OpCode high byte first (50 00)", with(cat({artDmx(2), ramp(2)}), 8, {0x50, 0x00}), false},
        {"ArtPoll OpCode 0x2000", with(cat({artDmx(2), ramp(2)}), 8, {0x00, 0x20}), false},
        {"ID in lower case", with(cat({artDmx(2), ramp(2)}), 0, {'a', 'r', 't'}), false},
        {"ID with another last letter", with(cat({artDmx(2), ramp(2)}), 6, {'x'}), false},
        {"17 bytes", shortened(artDmx(0), 17), false},
        {"empty datagram", {}, false},
        {"exactly 18 bytes, length 0", artDmx(0), true, 1, 0},
        {"exactly 18 bytes, length 512 declared", artDmx(512), true, 1, 0},
        {"length 512 in 100 bytes: what arrived", cat({artDmx(512), ramp(82)}), true, 1, 82},
        {"length 600 in 618 bytes: no cap at 512", cat({artDmx(600), ramp(600)}), true, 1, 600},
        {"bytes after the declared data ignored", cat({artDmx(4), ramp(512)}), true, 1, 4},
        {"odd length", cat({artDmx(3), ramp(3)}), true, 1, 3},
        {"universe bytes 00 01: 256", with(cat({artDmx(2), ramp(2)}), 14, {0x00, 0x01}), true, 256, 2},
        {"universe bytes 05 00: 5", with(cat({artDmx(2), ramp(2)}), 14, {0x05, 0x00}), true, 5, 2},
        {"universe bytes 34 02: 564", with(cat({artDmx(2), ramp(2)}), 14, {0x34, 0x02}), true, 0x234, 2},
        {"top bit not masked: 65535", with(cat({artDmx(2), ramp(2)}), 14, {0xFF, 0xFF}), true, 65535, 2},
    };
    for (const parseCase& c : cases) check(c, parseArtDmx, 18);
}

TEST(parseE131, table) {
    const parseCase cases[] = {
        {"512 slots in 638 bytes", cat({e131(), ramp(512)}), true, 1, 512},
        {"exactly 126 bytes", e131(), true, 1, 0},
        {"125 bytes", shortened(e131(), 125), false},
        {"alternate start code 0xDD", with(cat({e131(), ramp(512)}), 125, {0xDD}), false},
        {"identifier's last byte not zero", with(cat({e131(), ramp(8)}), 15, {0x01}), false},
        {"identifier's first letter changed", with(cat({e131(), ramp(8)}), 4, {0x61}), false},
        {"universe bytes 01 00: 256", with(cat({e131(), ramp(8)}), 113, {0x01, 0x00}), true, 256, 8},
        {"universe 0", with(cat({e131(), ramp(8)}), 113, {0x00, 0x00}), true, 0, 8},
        {"universe 65535", with(cat({e131(), ramp(8)}), 113, {0xFF, 0xFF}), true, 65535, 8},
        {"count 513 with 10 slots: the length decides", cat({e131(), ramp(10)}), true, 1, 10},
        {"count 1 with 512 slots: the length decides", with(cat({e131(), ramp(512)}), 123, {0x00, 0x01}), true, 1, 512},
        {"Preview Data option", with(cat({e131(), ramp(8)}), 112, {0x80}), true, 1, 8},
        {"Stream Terminated option", with(cat({e131(), ramp(8)}), 112, {0x40}), true, 1, 8},
        {"root vector 8 (extended: discovery or synchronization)", with(cat({e131(), ramp(8)}), 18, {0, 0, 0, 8}),
         false},
        {"framing vector 1", with(cat({e131(), ramp(8)}), 40, {0, 0, 0, 1}), false},
        {"root vector's high byte set", with(cat({e131(), ramp(8)}), 18, {1, 0, 0, 4}), false},
        {"preamble not examined", with(cat({e131(), ramp(8)}), 0, {0xFF, 0xFF}), true, 1, 8},
        {"longer than a valid packet", cat({e131(), ramp(898)}), true, 1, 898},
    };
    for (const parseCase& c : cases) check(c, parseE131, 126);
}

// A discovery page listing 1, 2 and 256 has 0 at byte 125 (256's low byte) and 126 bytes: it is read
// as discovery only, never as DMX data.
TEST(parseE131, aDiscoveryPageIsNotData) {
    const std::uint16_t universes[] = {1, 2, 256};
    const bytes page = dmxPackets::e131Discovery({.source = "Console X"}, universes);
    ASSERT_EQ(page.size(), 126u);
    ASSERT_EQ(page[125], 0);
    EXPECT_FALSE(parseE131(page).has_value());
    universeOffer offer;
    ASSERT_EQ(parseE131Discovery(page, offer), discoveryError::none);
    EXPECT_EQ(offer.universes(), 3u);
    EXPECT_EQ(offer.universe(2), 256);
}

TEST(parseE131, synchronizationPacketIsIgnored) {
    // clang-format off
    const bytes sync = cat({
        {0x00, 0x10},                                                              //  0 Preamble Size
        {0x00, 0x00},                                                              //  2 Post-amble Size
        {0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00},  //  4 ACN Packet Identifier
        {0x70, 0x21},                                                              // 16 Root flags and length
        {0x00, 0x00, 0x00, 0x08},                                                  // 18 Root vector: extended
        bytes(16, 0xA5),                                                           // 22 CID
        {0x70, 0x0B},              // 38 Framing flags and length
        {0x00, 0x00, 0x00, 0x01},  // 40 Vector: synchronization
        {0x01},                    // 44 Sequence Number
        {0x00, 0x07},              // 45 Synchronization Address
        {0x00, 0x00},              // 47 Reserved
    });
    // clang-format on
    ASSERT_EQ(sync.size(), 49u);
    EXPECT_FALSE(parseE131(sync));
}

TEST(sacnGroup, universeAndAddress) {
    const struct {
        std::int64_t configured;
        std::int64_t groupUniverse;
        std::uint32_t group;
    } cases[] = {
        {0, 1, 0xEFFF0001},                  // the default setting: 239.255.0.1
        {-7, 1, 0xEFFF0001},                 // 0 or less means 1
        {1, 1, 0xEFFF0001},                  // 239.255.0.1
        {256, 256, 0xEFFF0100},              // 239.255.1.0
        {63999, 63999, 0xEFFFF9FF},          // 239.255.249.255
        {65536 + 5, 65536 + 5, 0xEFFF0005},  // bits above 15 dropped: 239.255.0.5
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sacnGroupUniverse(c.configured), c.groupUniverse) << c.configured;
        EXPECT_EQ(sacnGroupAddress(sacnGroupUniverse(c.configured)), c.group) << c.configured;
    }
}

TEST(withListenFailure, artNetFirstWhateverTheOrder) {
    const std::string both = std::string(artnetPortBusy) + " " + std::string(sacnPortBusy);
    EXPECT_EQ(withListenFailure("", receiver::artnet), artnetPortBusy);
    EXPECT_EQ(withListenFailure("", receiver::sacn), sacnPortBusy);
    EXPECT_EQ(withListenFailure(withListenFailure("", receiver::artnet), receiver::sacn), both);
    EXPECT_EQ(withListenFailure(withListenFailure("", receiver::sacn), receiver::artnet), both);
}

TEST(withoutListenFailure, theOtherReceiversSentenceStays) {
    const std::string both = std::string(artnetPortBusy) + " " + std::string(sacnPortBusy);
    EXPECT_EQ(withoutListenFailure(both, receiver::artnet), sacnPortBusy);
    EXPECT_EQ(withoutListenFailure(both, receiver::sacn), artnetPortBusy);
    EXPECT_EQ(withoutListenFailure(artnetPortBusy, receiver::artnet), "");
    EXPECT_EQ(withoutListenFailure(sacnPortBusy, receiver::artnet), sacnPortBusy);
    EXPECT_EQ(withoutListenFailure("", receiver::sacn), "");
}

}  // namespace
