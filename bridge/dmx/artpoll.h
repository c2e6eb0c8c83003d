// Art-Net discovery: the ArtPollReply that puts the bridge in a desk's node list. Desks that send
// ArtDmx by unicast (most do by default) send it only to nodes that answered their ArtPoll.
#pragma once

#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/netif.h"
#include "state/state.h"

inline constexpr unsigned short artNetPort = 6454;
inline constexpr std::size_t artPollReplySize = 239;
using artPollReplyBytes = std::array<std::uint8_t, artPollReplySize>;

// DMX of the configured universe within this age makes the reply report its output as good.
inline constexpr std::chrono::seconds receivingAge{5};
// Replies are limited per poller, so that one host that floods the bridge with polls takes nothing
// from a desk that polls every few seconds, and in all, so that polls with forged senders cannot make
// the bridge send a flood of replies to third hosts:
// - a poller the bridge knows (one of pollerSlots, polled at least twice, the last time within
//   pollerHold) is answered at most once in any pollerReplyGap, and whenever that much has passed;
// - every other poll takes one of newcomerRepliesPerSecond replies shared by all newcomers;
// - a newcomer that finds them taken, as during a flood of polls from many addresses, is answered
//   by a directed broadcast on the subnet of this computer that holds it, sent at most once in any
//   broadcastGap per subnet: every desk of that subnet hears it, whoever floods. A newcomer on no
//   subnet of this computer (a routed desk) is answered by unicast only.
// A known poller keeps its place while it polls; a newcomer takes a free place, or else that of the
// newcomer that polled least recently. At most pollerSlots + newcomerRepliesPerSecond +
// broadcastSlots replies thus leave in any second, whoever polls.
inline constexpr std::size_t pollerSlots = 16;
inline constexpr std::size_t newcomerRepliesPerSecond = 4;
inline constexpr std::chrono::seconds pollerReplyGap{1};
inline constexpr std::size_t broadcastSlots = 8;  // subnets with a broadcast of their own
inline constexpr std::chrono::seconds broadcastGap{1};
// Desks poll every 2.5 to 3 s, OLA every 10 s: a poller silent for three of OLA's periods is gone.
inline constexpr std::chrono::seconds pollerHold{30};
inline constexpr std::size_t repliesPerSecondAtMost = pollerSlots + newcomerRepliesPerSecond + broadcastSlots;

// An ArtPoll: "Art-Net" and NUL at 0, OpCode 0x2000 low byte first at 8. Nothing after the OpCode
// is examined (the protocol version, flags and priority ask nothing that this node could vary).
bool isArtPoll(std::span<const std::uint8_t> datagram);

// A poll is answered only when its sender is one host: a reply is never sent to a broadcast,
// multicast or unspecified address, whatever the poll claims to come from.
bool answerablePoller(boost::asio::ip::address_v4 poller);

// What a reply says about the bridge, read from state when the poll arrives.
struct pollSnapshot {
    std::int64_t universe = 0;      // the configured universe
    bool receiving = false;         // DMX of that universe arrived within receivingAge
    std::uint32_t replyNumber = 0;  // replies sent since start, this one included
};

// True when the last packet of the configured universe (lastIn, of lastInUniverse) is younger than
// receivingAge at `at`. A packet of the universe configured before a change does not count.
bool receivingNow(instant lastIn, std::int64_t lastInUniverse, std::int64_t universe, instant at);

// The address a reply to poller announces as the bridge's: that of the interface whose subnet holds
// the poller (the longest prefix when several do, the first of those on a tie), else the first IPv4
// address of an interface that is not loopback, else 0.0.0.0. Only interfaces that are up count.
boost::asio::ip::address_v4 facingAddress(std::span<const ifaceAddress> ifaces, boost::asio::ip::address_v4 poller);

// The reply's 16-bit version field of a version text "major.minor.patch": major in the high byte,
// minor in the low one, each capped at 255; a part that is missing counts as 0.
std::uint16_t artNetVersion(std::string_view version);

// The ArtPollReply to a poll from poller (239 bytes; every field not named here is 0):
//   0 "Art-Net\0", 8 OpCode 0x2100, 10 facingAddress, 14 port 6454 (low byte first),
//   16 artNetVersion(bridgeVersion) high byte first, 18 NetSwitch (universe bits 14..8),
//   19 SubSwitch (bits 7..4), 20 OEM 0x00FF, 23 Status1, 26 short name "Pont", 44 long name,
//   108 node report "#0001 [nnnn] text", 172 NumPorts 1, 174 PortTypes[0] 0x80 (DMX512 out of
//   Art-Net), 182 GoodOutput[0] 0x80 while receiving, 190 SwOut[0] (bits 7..0), 200 Style 0 (node),
//   212 Status2 0x08 (15-bit Port-Addresses).
// A universe outside 0..32767 (no Port-Address) is announced with no port at all.
artPollReplyBytes artPollReply(const pollSnapshot& s, std::span<const ifaceAddress> ifaces,
                               boost::asio::ip::address_v4 poller);

// One place of the poller table.
struct pollerPlace {
    std::uint32_t address = 0;
    instant lastPoll = never;  // never: a free place
    instant lastReply = never;
    bool known = false;  // polled again within pollerHold
};

// The last directed broadcast on one subnet.
struct broadcastPlace {
    std::uint32_t address = 0;  // the subnet's broadcast address
    instant last = never;       // never: a free place
};

// The state of the reply limits.
struct replyLimit {
    std::array<pollerPlace, pollerSlots> pollers{};
    std::array<instant, newcomerRepliesPerSecond> newcomers{};  // ring of newcomers' reply times
    std::size_t next = 0;                                       // the oldest of them
    std::array<broadcastPlace, broadcastSlots> broadcasts{};
};

// How one poll is answered.
struct pollReply {
    enum class kind { none, unicast, broadcast } how = kind::none;
    boost::asio::ip::address_v4 to;  // the poller, or the broadcast address of its subnet
};

// The directed broadcast address of the subnet of an interface that is up and not loopback that
// holds poller (the longest prefix, as facingAddress chooses), if there is one: subnets of /31 and
// /32 have none.
std::optional<boost::asio::ip::address_v4> subnetBroadcast(std::span<const ifaceAddress> ifaces,
                                                           boost::asio::ip::address_v4 poller);

// Counts a poll from poller at `at` and decides how it is answered (the reply is then recorded).
pollReply spendReplySlot(replyLimit& limit, std::span<const ifaceAddress> ifaces, boost::asio::ip::address_v4 poller,
                         instant at);
