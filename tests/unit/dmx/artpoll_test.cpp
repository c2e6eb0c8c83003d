// Art-Net discovery: recognising ArtPoll, the ArtPollReply bytes, the address it announces and the
// reply limit, over plain values (no socket, no clock).
#include "dmx/artpoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/netif.h"
#include "tests/lib/dmx_packets.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using boost::asio::ip::make_address_v4;

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bytes text(std::string_view s, std::size_t width) {  // NUL-padded to width
    bytes b(s.begin(), s.end());
    b.resize(width, 0);
    return b;
}

ifaceAddress v4(std::initializer_list<std::uint8_t> a, std::uint8_t prefix, bool up = true, bool loopback = false) {
    ifaceAddress e;
    std::copy(a.begin(), a.end(), e.octets.begin());
    e.length = 4;
    e.prefix = prefix;
    e.up = up;
    e.loopback = loopback;
    e.multicast = !loopback;
    return e;
}

ifaceAddress v6(std::initializer_list<std::uint8_t> a, std::uint8_t prefix) {
    ifaceAddress e;
    std::copy(a.begin(), a.end(), e.octets.begin());
    e.length = 16;
    e.prefix = prefix;
    e.up = true;
    return e;
}

// A laptop at the venue: loopback, the venue's Wi-Fi first, the lighting network's cable second, a
// cable that is unplugged, and an IPv6 address.
const std::vector<ifaceAddress> laptop = {
    v4({127, 0, 0, 1}, 8, true, true),
    v4({192, 168, 1, 20}, 24),
    v4({10, 0, 0, 5}, 16),
    v4({172, 16, 0, 2}, 24, false),
    v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 64),
};

TEST(isArtPoll, table) {
    // clang-format off
    const bytes poll = {
        'A',  'r',  't', '-', 'N', 'e', 't', 0x00,  //  0 ID "Art-Net" and NUL
        0x00, 0x20,                                 //  8 OpCode 0x2000 (OpPoll), low byte first
        0x00, 0x0E,                                 // 10 ProtVerHi, ProtVerLo (14)
        0x06,                                       // 12 Flags: send replies on change, diagnostics
        0x00,                                       // 13 DiagPriority
    };
    // clang-format on
    const bytes id(poll.begin(), poll.begin() + 7);   // "Art-Net" without its NUL
    const bytes tail(poll.begin() + 10, poll.end());  // what follows the OpCode
    const struct {
        const char* name;
        bytes datagram;
        bool poll;
    } cases[] = {
        {"an ArtPoll as a desk sends it", poll, true},
        {"ID and OpCode only", bytes(poll.begin(), poll.begin() + 10), true},
        {"9 bytes", bytes(poll.begin(), poll.begin() + 9), false},
        {"protocol version 0", cat({bytes(poll.begin(), poll.begin() + 10), {0, 0, 0, 0}}), true},
        {"ID without its NUL", cat({id, {'X'}, {0x00, 0x20}, tail}), false},
        {"OpCode high byte first (20 00)", cat({id, {0x00}, {0x20, 0x00}, tail}), false},
        {"an ArtPollReply (0x2100)", cat({id, {0x00}, {0x00, 0x21}, tail}), false},
        {"an ArtDmx (0x5000)", dmxPackets::artDmx({.length = 2}, bytes(2, 0)), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isArtPoll(c.datagram), c.poll) << c.name;
}

TEST(answerablePoller, unicastSendersOnly) {
    EXPECT_TRUE(answerablePoller(make_address_v4("10.0.3.4")));
    EXPECT_TRUE(answerablePoller(make_address_v4("127.0.0.1")));
    // A host on a subnet wider than /24 may end in 255.
    EXPECT_TRUE(answerablePoller(make_address_v4("192.168.1.255")));
    EXPECT_FALSE(answerablePoller(make_address_v4("0.0.0.0")));
    EXPECT_FALSE(answerablePoller(make_address_v4("255.255.255.255")));
    EXPECT_FALSE(answerablePoller(make_address_v4("239.255.0.1")));
    EXPECT_FALSE(answerablePoller(make_address_v4("224.0.0.1")));
}

TEST(facingAddress, table) {
    const struct {
        const char* name;
        std::vector<ifaceAddress> ifaces;
        const char* poller;
        const char* facing;
    } cases[] = {
        {"desk on the cable (10.0.0.0/16)", laptop, "10.0.3.4", "10.0.0.5"},
        {"desk on the Wi-Fi", laptop, "192.168.1.7", "192.168.1.20"},
        {"desk on this computer, through loopback", laptop, "127.0.0.1", "127.0.0.1"},
        {"a poller on no subnet of ours: the first that is not loopback", laptop, "8.8.4.4", "192.168.1.20"},
        {"an unplugged cable's subnet does not count", laptop, "172.16.0.9", "192.168.1.20"},
        {"the longest prefix wins",
         {v4({10, 0, 0, 5}, 8), v4({10, 1, 2, 3}, 24), v4({10, 1, 0, 9}, 16)},
         "10.1.2.200",
         "10.1.2.3"},
        {"equal prefixes: the first", {v4({10, 0, 0, 5}, 24), v4({10, 0, 0, 6}, 24)}, "10.0.0.9", "10.0.0.5"},
        {"a /32 holds only itself", {v4({192, 168, 1, 20}, 24), v4({10, 9, 9, 9}, 32)}, "10.9.9.9", "10.9.9.9"},
        {"no prefix known: no subnet", {v4({192, 168, 1, 20}, 24), v4({10, 0, 0, 5}, 0)}, "10.0.0.9", "192.168.1.20"},
        {"only loopback, poller elsewhere", {v4({127, 0, 0, 1}, 8, true, true)}, "10.0.0.9", "0.0.0.0"},
        {"nothing listed", {}, "10.0.0.9", "0.0.0.0"},
        {"a down interface is never the fallback",
         {v4({10, 0, 0, 5}, 24, false), v4({10, 1, 0, 5}, 24)},
         "8.8.8.8",
         "10.1.0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(facingAddress(c.ifaces, make_address_v4(c.poller)), make_address_v4(c.facing)) << c.name;
    }
}

TEST(artNetVersion, table) {
    EXPECT_EQ(artNetVersion("1.0.0"), 0x0100);
    EXPECT_EQ(artNetVersion("2.13.4"), 0x020D);
    EXPECT_EQ(artNetVersion("3"), 0x0300);
    EXPECT_EQ(artNetVersion("300.1.0"), 0xFF01);  // capped at 255
    EXPECT_EQ(artNetVersion(""), 0x0000);
}

// The whole reply as the bridge at 10.0.0.5 sends it to a desk at 10.0.3.4.
struct replyCase {
    const char* name;
    pollSnapshot snapshot;
    std::uint8_t net, subSwitch;  // 18, 19
    std::uint8_t numPorts;        // 173
    std::uint8_t portType;        // 174
    std::uint8_t goodOutput;      // 182
    std::uint8_t swOut;           // 190
    const char* report;           // 108
};

bytes expectedReply(const replyCase& c) {
    const std::uint16_t version = artNetVersion(bridgeVersion);
    const auto versionHi = static_cast<std::uint8_t>(version >> 8);
    const auto versionLo = static_cast<std::uint8_t>(version);
    // clang-format off
    return cat({
        {'A', 'r', 't', '-', 'N', 'e', 't', 0x00},  //   0 ID
        {0x00, 0x21},                               //   8 OpCode 0x2100, low byte first
        {10, 0, 0, 5},                              //  10 IP address facing the desk
        {0x36, 0x19},                               //  14 port 6454, low byte first
        {versionHi, versionLo},                     //  16 VersInfoH, VersInfoL
        {c.net},                                    //  18 NetSwitch
        {c.subSwitch},                              //  19 SubSwitch
        {0x00, 0xFF},                               //  20 OEM: unknown
        {0x00},                                     //  22 UBEA version
        {0x20},                                     //  23 Status1: set from a browser
        {0x00, 0x00},                               //  24 ESTA manufacturer
        text("Pont", 18),                           //  26 Short name
        text("Tavrin's Dizur - Veve VID", 64),      //  44 Long name
        text(c.report, 64),                         // 108 Node report
        {0x00, c.numPorts},                         // 172 NumPorts, high byte first
        {c.portType, 0, 0, 0},                      // 174 PortTypes
        {0, 0, 0, 0},                               // 178 GoodInput
        {c.goodOutput, 0, 0, 0},                    // 182 GoodOutput
        {0, 0, 0, 0},                               // 186 SwIn
        {c.swOut, 0, 0, 0},                         // 190 SwOut
        {0x00, 0x00, 0x00},                         // 194 AcnPriority, SwMacro, SwRemote
        {0x00, 0x00, 0x00},                         // 197 spare
        {0x00},                                     // 200 Style: StNode
        bytes(6, 0),                                // 201 MAC
        bytes(4, 0),                                // 207 BindIp
        {0x00},                                     // 211 BindIndex
        {0x08},                                     // 212 Status2: 15-bit Port-Address
        bytes(4, 0),                                // 213 GoodOutputB
        {0x00},                                     // 217 Status3
        bytes(6, 0),                                // 218 DefaultRespUID
        bytes(2, 0),                                // 224 User
        bytes(2, 0),                                // 226 RefreshRate
        bytes(11, 0),                               // 228 filler
    });
    // clang-format on
}

TEST(artPollReply, universesFieldByField) {
    const replyCase cases[] = {
        {"universe 0", {0, false, 1}, 0x00, 0x0, 1, 0x80, 0x00, 0x00, "#0001 [0001] En attente de DMX"},
        {"universe 1, receiving", {1, true, 2}, 0x00, 0x0, 1, 0x80, 0x80, 0x01, "#0001 [0002] DMX OK"},
        {"universe 256: Net 1", {256, true, 37}, 0x01, 0x0, 1, 0x80, 0x80, 0x00, "#0001 [0037] DMX OK"},
        {"universe 0x123: Net 1, Sub-Net 2, Universe 3",
         {0x123, false, 9999},
         0x01,
         0x2,
         1,
         0x80,
         0x00,
         0x23,
         "#0001 [9999] En attente de DMX"},
        {"universe 0x7FFF, the highest", {0x7FFF, true, 10000}, 0x7F, 0xF, 1, 0x80, 0x80, 0xFF, "#0001 [0000] DMX OK"},
        {"universe 40000: no Port-Address, no port",
         {40000, true, 3},
         0,
         0,
         0,
         0,
         0,
         0,
         "#0001 [0003] Univers hors plage Art-Net"},
        {"universe 32768: no port", {32768, false, 4}, 0, 0, 0, 0, 0, 0, "#0001 [0004] Univers hors plage Art-Net"},
        {"universe -1: no port", {-1, false, 5}, 0, 0, 0, 0, 0, 0, "#0001 [0005] Univers hors plage Art-Net"},
    };
    const struct {
        const char* name;
        std::size_t at, width;
    } fields[] = {
        {"ID", 0, 8},
        {"OpCode", 8, 2},
        {"IP", 10, 4},
        {"Port", 14, 2},
        {"Version", 16, 2},
        {"NetSwitch", 18, 1},
        {"SubSwitch", 19, 1},
        {"OEM", 20, 2},
        {"UBEA", 22, 1},
        {"Status1", 23, 1},
        {"ESTA", 24, 2},
        {"ShortName", 26, 18},
        {"LongName", 44, 64},
        {"NodeReport", 108, 64},
        {"NumPorts", 172, 2},
        {"PortTypes", 174, 4},
        {"GoodInput", 178, 4},
        {"GoodOutput", 182, 4},
        {"SwIn", 186, 4},
        {"SwOut", 190, 4},
        {"Spare", 194, 6},
        {"Style", 200, 1},
        {"MAC, BindIp, BindIndex", 201, 11},
        {"Status2", 212, 1},
        {"rest", 213, 26},
    };
    for (const replyCase& c : cases) {
        const artPollReplyBytes got = artPollReply(c.snapshot, laptop, make_address_v4("10.0.3.4"));
        const bytes want = expectedReply(c);
        ASSERT_EQ(want.size(), 239u);
        std::size_t covered = 0;
        for (const auto& f : fields) {
            EXPECT_EQ(bytes(got.begin() + f.at, got.begin() + f.at + f.width),
                      bytes(want.begin() + f.at, want.begin() + f.at + f.width))
                << c.name << ": " << f.name << " at " << f.at;
            covered += f.width;
        }
        EXPECT_EQ(covered, 239u);
    }
}

TEST(artPollReply, announcesTheInterfaceFacingEachPoller) {
    const pollSnapshot s{1, false, 1};
    const auto at = [&](const char* poller) {
        const artPollReplyBytes r = artPollReply(s, laptop, make_address_v4(poller));
        return std::to_string(r[10]) + "." + std::to_string(r[11]) + "." + std::to_string(r[12]) + "." +
               std::to_string(r[13]);
    };
    EXPECT_EQ(at("10.0.3.4"), "10.0.0.5");
    EXPECT_EQ(at("192.168.1.99"), "192.168.1.20");
}

TEST(receivingNow, table) {
    const instant t0 = instant{} + std::chrono::hours(100);
    using std::chrono::milliseconds;
    EXPECT_TRUE(receivingNow(t0, 7, 7, t0));
    EXPECT_TRUE(receivingNow(t0, 7, 7, t0 + milliseconds(4999)));
    EXPECT_FALSE(receivingNow(t0, 7, 7, t0 + milliseconds(5000)));
    EXPECT_FALSE(receivingNow(t0, 7, 8, t0 + milliseconds(10)));  // the universe was changed since
    EXPECT_FALSE(receivingNow(never, 0, 0, t0));                  // nothing ever arrived
}

namespace replies {
using std::chrono::milliseconds;
const instant t0 = instant{} + std::chrono::hours(100);
boost::asio::ip::address_v4 host(std::uint32_t n) { return boost::asio::ip::address_v4(0x0A000000u + n); }
const auto desk = host(1);
// A poll with no interface listed, so never answered by broadcast: answered by unicast, or not at all.
bool unicast(replyLimit& limit, boost::asio::ip::address_v4 poller, instant at) {
    const pollReply r = spendReplySlot(limit, {}, poller, at);
    EXPECT_NE(r.how, pollReply::kind::broadcast);
    EXPECT_TRUE(r.how == pollReply::kind::none || r.to == poller);
    return r.how == pollReply::kind::unicast;
}
}  // namespace replies

TEST(spendReplySlot, aFloodingHostGetsOneASecondAndTakesNothingFromADesk) {
    using namespace replies;
    replyLimit limit;
    const auto flooder = host(2);
    int deskAnswered = 0, deskPolls = 0, floodAnswered = 0;
    // The flooder polls every millisecond for 13 s, the desk every 2.5 s from the start.
    for (int ms = 0; ms < 13000; ++ms) {
        if (ms % 2500 == 0) {
            ++deskPolls;
            deskAnswered += unicast(limit, desk, t0 + milliseconds(ms)) ? 1 : 0;
        }
        floodAnswered += unicast(limit, flooder, t0 + milliseconds(ms)) ? 1 : 0;
    }
    EXPECT_EQ(deskAnswered, deskPolls);
    EXPECT_EQ(floodAnswered, 13);  // at 0, 1000, ..., 12000 ms
}

TEST(spendReplySlot, aKnownPollerIsAnsweredOnceASecond) {
    using namespace replies;
    replyLimit limit;
    EXPECT_TRUE(unicast(limit, desk, t0));
    EXPECT_FALSE(unicast(limit, desk, t0 + milliseconds(1)));
    EXPECT_FALSE(unicast(limit, desk, t0 + milliseconds(999)));
    EXPECT_TRUE(unicast(limit, desk, t0 + milliseconds(1000)));
    // OLA's 10 s is kept; a poller silent for pollerHold comes back as a newcomer, answered all the same.
    EXPECT_TRUE(unicast(limit, desk, t0 + milliseconds(11000)));
    EXPECT_TRUE(unicast(limit, desk, t0 + milliseconds(11000) + pollerHold));
}

TEST(spendReplySlot, newcomersShareFourRepliesASecond) {
    using namespace replies;
    replyLimit limit;
    // A hundred hosts poll at once: four are answered; a second later four more.
    int answered = 0;
    for (std::uint32_t n = 0; n < 100; ++n) answered += unicast(limit, host(100 + n), t0) ? 1 : 0;
    EXPECT_EQ(answered, 4);
    answered = 0;
    for (std::uint32_t n = 0; n < 100; ++n) answered += unicast(limit, host(300 + n), t0 + milliseconds(1000)) ? 1 : 0;
    EXPECT_EQ(answered, 4);
    // A newcomer left unanswered that polls again while its place is kept is answered then.
    replyLimit few;
    for (std::uint32_t n = 0; n < 4; ++n) EXPECT_TRUE(unicast(few, host(10 + n), t0));
    EXPECT_FALSE(unicast(few, host(20), t0));
    EXPECT_TRUE(unicast(few, host(20), t0 + milliseconds(10)));
}

TEST(spendReplySlot, forgedSendersDrawBoundedRepliesAndCannotDisplaceADesk) {
    using namespace replies;
    replyLimit limit;
    // The desk and fifteen forged addresses are known (two polls each); then for 20 s 5,000 polls a
    // second arrive, one in ten from those fifteen, the others each from another forged address.
    std::vector<instant> sent;
    const auto poll = [&](boost::asio::ip::address_v4 from, instant at) {
        const bool answered = unicast(limit, from, at);
        if (answered) sent.push_back(at);
        return answered;
    };
    for (const int ms : {0, 2500}) {
        ASSERT_TRUE(poll(desk, t0 + milliseconds(ms)));
        for (std::uint32_t n = 0; n < 15; ++n) poll(host(50 + n), t0 + milliseconds(ms));
    }
    int deskPolls = 0, deskAnswered = 0;
    std::uint32_t forged = 1000;
    for (int step = 0; step < 100000; ++step) {
        const instant at = t0 + milliseconds(5000) + std::chrono::microseconds(200 * step);
        poll(step % 10 == 0 ? host(50 + static_cast<std::uint32_t>(step / 10) % 15) : host(forged++), at);
        if (step % 12500 == 0) {
            ++deskPolls;
            deskAnswered += poll(desk, at) ? 1 : 0;
        }
    }
    EXPECT_EQ(deskAnswered, deskPolls);
    // In any second no more than the bound, which the known forged addresses and the newcomers reach.
    std::size_t most = 0;
    for (std::size_t i = 0, j = 0; j < sent.size(); ++j) {
        while (sent[j] - sent[i] >= std::chrono::seconds(1)) ++i;
        most = std::max(most, j - i + 1);
    }
    EXPECT_LE(most, repliesPerSecondAtMost);
    EXPECT_GE(most, 15 + newcomerRepliesPerSecond);
}

TEST(subnetBroadcast, table) {
    const std::vector<ifaceAddress> ifaces = {
        v4({127, 0, 0, 1}, 8, true, true),
        v4({10, 0, 0, 5}, 16),
        v4({10, 0, 3, 5}, 24),  // a longer prefix inside the /16
        v4({172, 16, 0, 2}, 24, false),
        v4({192, 168, 7, 1}, 31),
        v4({192, 168, 8, 1}, 32),
    };
    const struct {
        const char* poller;
        const char* broadcast;  // "" for none
    } cases[] = {
        {"10.0.9.9", "10.0.255.255"},
        {"10.0.3.77", "10.0.3.255"},
        {"10.1.0.1", ""},
        {"127.0.0.5", ""},   // loopback
        {"172.16.0.9", ""},  // an interface that is down
        {"192.168.7.0", ""},
        {"192.168.8.1", ""},  // /31 and /32 have no broadcast
        {"8.8.8.8", ""},
    };
    for (const auto& c : cases) {
        const auto b = subnetBroadcast(ifaces, make_address_v4(c.poller));
        EXPECT_EQ(b ? b->to_string() : "", c.broadcast) << c.poller;
    }
}

namespace flood {
using replies::t0;
using std::chrono::milliseconds;
// The bridge's interface on the lighting network, 10.0.0.0/16, and a desk there that starts
// polling, every 2.5 s, while the flood goes on.
const std::vector<ifaceAddress> lan = {v4({127, 0, 0, 1}, 8, true, true), v4({10, 0, 0, 2}, 16)};
const auto desk = make_address_v4("10.0.200.1");
const auto lanBroadcast = make_address_v4("10.0.255.255");

// The n-th address from `base`.
boost::asio::ip::address_v4 nth(const char* base, std::uint32_t n) {
    return boost::asio::ip::address_v4(make_address_v4(base).to_uint() + n);
}

struct run {
    replyLimit limit;
    std::vector<instant> sent;        // every reply
    std::vector<instant> broadcasts;  // the broadcasts among them
    std::vector<instant> toDesk;      // what reaches the desk: unicast to it, or the broadcast
    pollReply poll(boost::asio::ip::address_v4 from, instant at) {
        const pollReply r = spendReplySlot(limit, lan, from, at);
        if (r.how == pollReply::kind::none) return r;
        sent.push_back(at);
        if (r.how == pollReply::kind::broadcast) {
            EXPECT_EQ(r.to, lanBroadcast);
            broadcasts.push_back(at);
        } else {
            EXPECT_EQ(r.to, from);
        }
        if (r.to == desk || r.to == lanBroadcast) toDesk.push_back(at);
        return r;
    }
    // Each of the desk's polls (at `polls`) is followed within `within` by a reply it hears.
    void expectDeskAnswered(const std::vector<instant>& polls, milliseconds within) const {
        for (const instant p : polls) {
            const bool heard =
                std::any_of(toDesk.begin(), toDesk.end(), [&](instant r) { return r >= p && r - p <= within; });
            EXPECT_TRUE(heard) << "desk poll at +" << std::chrono::duration_cast<milliseconds>(p - t0).count() << " ms";
        }
    }
    // 20 s of steps 5 ms apart: at each, the flood's poll (`flooder(step)`, none when it gives
    // nothing); from 5 s on the desk polls every 2.5 s. The times of the desk's polls.
    template <class Flooder>
    std::vector<instant> floodWhileTheDeskStarts(Flooder flooder) {
        std::vector<instant> deskPolls;
        for (int step = 0; step < 4000; ++step) {
            const instant at = t0 + milliseconds(5 * step);
            if (const std::optional<boost::asio::ip::address_v4> from = flooder(step)) poll(*from, at);
            if (step >= 1000 && step % 500 == 0) {
                deskPolls.push_back(at);
                poll(desk, at);
            }
        }
        return deskPolls;
    }
    void expectBounded() const {
        std::size_t most = 0;
        for (std::size_t i = 0, j = 0; j < sent.size(); ++j) {
            while (sent[j] - sent[i] >= std::chrono::seconds(1)) ++i;
            most = std::max(most, j - i + 1);
        }
        EXPECT_LE(most, repliesPerSecondAtMost);
        for (std::size_t i = 0; i + 1 < broadcasts.size(); ++i)
            EXPECT_GE(broadcasts[i + 1] - broadcasts[i], broadcastGap);
    }
};
}  // namespace flood

TEST(spendReplySlot, aDeskThatStartsDuringAFloodFromManyAddressesHearsTheBroadcast) {
    using namespace flood;
    run r;
    // 200 polls a second rotating over 400 addresses of the lighting network for 20 s; the desk
    // starts polling 5 s in.
    const std::vector<instant> deskPolls = r.floodWhileTheDeskStarts(
        [](int step) { return std::optional(nth("10.0.1.0", static_cast<std::uint32_t>(step % 400))); });
    r.expectDeskAnswered(deskPolls, milliseconds(1000));
    r.expectBounded();
    EXPECT_GE(r.broadcasts.size(), 18u);  // about one a second
}

TEST(spendReplySlot, aDeskThatStartsWhileSixteenPollersFillTheTableIsAnswered) {
    using namespace flood;
    run r;
    // Twenty addresses poll once a second each: more than the table holds, so they take the
    // newcomers' share every second. The desk starts 5 s in.
    const std::vector<instant> deskPolls = r.floodWhileTheDeskStarts([](int step) {
        return step % 200 < 20 ? std::optional(nth("10.0.2.0", static_cast<std::uint32_t>(step % 200))) : std::nullopt;
    });
    r.expectDeskAnswered(deskPolls, milliseconds(1000));
    r.expectBounded();
}

TEST(spendReplySlot, aDeskKnownBeforeAFloodKeepsItsUnicast) {
    using namespace flood;
    run r;
    ASSERT_EQ(r.poll(desk, t0).how, pollReply::kind::unicast);
    ASSERT_EQ(r.poll(desk, t0 + milliseconds(2500)).how, pollReply::kind::unicast);
    for (int step = 0; step < 4000; ++step) {
        const instant at = t0 + milliseconds(5000 + 5 * step);
        r.poll(nth("10.0.1.0", static_cast<std::uint32_t>(step % 400)), at);
        if (step % 500 == 0) {
            EXPECT_EQ(r.poll(desk, at).how, pollReply::kind::unicast) << step;
        }
    }
    r.expectBounded();
}

TEST(spendReplySlot, aRoutedNewcomerIsNeverAnsweredByBroadcast) {
    using namespace flood;
    run r;
    for (std::uint32_t n = 0; n < 4; ++n)
        ASSERT_EQ(r.poll(make_address_v4("192.0.2.1"), t0).how != pollReply::kind::broadcast, true);
    // The newcomers' share is taken; a routed poller gets nothing, one on the lighting network the broadcast.
    for (std::uint32_t n = 0; n < 4; ++n) r.poll(boost::asio::ip::address_v4(0xC6336400u + n), t0);
    EXPECT_EQ(r.poll(make_address_v4("198.51.100.77"), t0).how, pollReply::kind::none);
    EXPECT_EQ(r.poll(desk, t0).how, pollReply::kind::broadcast);
    EXPECT_EQ(r.poll(make_address_v4("10.0.7.7"), t0 + milliseconds(999)).how, pollReply::kind::none);
    EXPECT_EQ(r.poll(make_address_v4("10.0.7.8"), t0 + milliseconds(1000)).how, pollReply::kind::unicast);
}

TEST(prefixLength, table) {
    EXPECT_EQ(prefixLength(bytes{255, 255, 255, 0}), 24);
    EXPECT_EQ(prefixLength(bytes{255, 255, 240, 0}), 20);
    EXPECT_EQ(prefixLength(bytes{255, 255, 255, 255}), 32);
    EXPECT_EQ(prefixLength(bytes{0, 0, 0, 0}), 0);
    EXPECT_EQ(prefixLength(bytes{255, 0, 255, 0}), 8);  // not a netmask: counted up to the first zero
    const bytes slash64 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(prefixLength(slash64), 64);
}

}  // namespace
