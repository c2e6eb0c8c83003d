// The Art-Net input: any datagram on UDP 6454 goes through the ArtDmx recogniser and, when accepted,
// through onDMX, as the receiver's loop does; a refused one through the ArtPoll recogniser and, for a
// poll, the building of the reply.
//
// The input is the datagram itself. Bytes that the recognisers ignore choose what they meet:
//   ArtDmx: Sequence (offset 12) the start address, bit 0 of Physical (13) whether the packet's
//   universe is the configured one.
//   ArtPoll: bytes 10..13 the poller's address, 14..15 the configured universe (a signed 16-bit
//   value, so negative ones too), bit 0 of 16 whether DMX is arriving, bytes 17.. the interfaces
//   (7 bytes each: address, prefix length, up, loopback), and the same bytes, one per poll, the gaps
//   and senders of a run of polls that meet the reply limits.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "dmx/artpoll.h"
#include "dmx_check.h"

namespace {

std::uint8_t at(std::span<const std::uint8_t> d, std::size_t i) { return i < d.size() ? d[i] : 0; }

void pollAndCheck(std::span<const std::uint8_t> d) {
    using fuzzdmx::fail;
    const boost::asio::ip::address_v4 poller({at(d, 10), at(d, 11), at(d, 12), at(d, 13)});
    if (!answerablePoller(poller)) return;
    pollSnapshot s;
    s.universe = static_cast<std::int16_t>(at(d, 14) | (at(d, 15) << 8));
    s.receiving = (at(d, 16) & 1) != 0;
    s.replyNumber = static_cast<std::uint32_t>(d.size()) * 2654435761u;
    std::vector<ifaceAddress> ifaces;
    for (std::size_t i = 17; i + 7 <= d.size(); i += 7) {
        ifaceAddress a;
        std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(i), 4, a.octets.begin());
        a.prefix = d[i + 4];
        a.up = (d[i + 5] & 1) != 0;
        a.loopback = (d[i + 6] & 1) != 0;
        a.length = (d[i + 6] & 2) ? 16 : 4;
        ifaces.push_back(a);
    }
    const artPollReplyBytes r = artPollReply(s, ifaces, poller);

    if (std::memcmp(r.data(), "Art-Net\0\x00\x21", 10) != 0) fail("reply is not an ArtPollReply");
    if (r[14] != 0x36 || r[15] != 0x19) fail("reply names another port than 6454");
    // The announced address is one of this computer's, up and IPv4, or none at all.
    const bool none = r[10] == 0 && r[11] == 0 && r[12] == 0 && r[13] == 0;
    const bool ours = std::any_of(ifaces.begin(), ifaces.end(), [&](const ifaceAddress& a) {
        return a.length == 4 && a.up && std::equal(a.octets.begin(), a.octets.begin() + 4, r.begin() + 10);
    });
    if (!none && !ours) fail("reply announces an address that is not the computer's");
    // Text fields end with NUL inside their width.
    for (const auto& [from, width] : std::initializer_list<std::pair<int, int>>{{26, 18}, {44, 64}, {108, 64}})
        if (std::find(r.begin() + from, r.begin() + from + width, 0) == r.begin() + from + width)
            fail("text field without NUL");
    const bool hasPort = s.universe >= 0 && s.universe <= 0x7FFF;
    if (hasPort) {
        const int portAddress = (r[18] << 8) | ((r[19] & 0x0F) << 4) | (r[190] & 0x0F);
        if (portAddress != s.universe || r[173] != 1) fail("reply's Port-Address is not the universe");
        if ((r[182] == 0x80) != s.receiving) fail("GoodOutput does not follow the DMX input");
    } else if (r[173] != 0 || r[174] != 0 || r[190] != 0) {
        fail("a universe without Port-Address announced with a port");
    }
}

// The reply limits over a run of polls, one per byte from offset 17: bits 7..3 the gap since the
// previous poll in steps of 8 ms, bits 2..0 the sender, one of seven hosts, or 7 for an address never
// seen before (a forged one). Beside them a desk polls every 2.5 s from the run's start. Whatever the
// run: never more than repliesPerSecondAtMost replies within any one second. When no forged address
// polls (eight pollers, all with a place): the desk is answered at every poll, no poller twice
// within pollerReplyGap, and a poller that polled before within pollerHold and was last answered at
// least pollerReplyGap ago is answered.
void limitAndCheck(std::span<const std::uint8_t> d) {
    using fuzzdmx::fail;
    using std::chrono::milliseconds;
    const bool forged = std::any_of(d.begin() + std::min<std::size_t>(17, d.size()), d.end(),
                                    [](std::uint8_t b) { return (b & 7) == 7; });
    replyLimit limit;
    std::deque<instant> lastSecond;  // the replies of the second before t
    struct seen {
        instant poll = never, reply = never;
    };
    std::array<seen, 8> hosts{};  // 0..6 the hosts, 7 the desk
    std::uint32_t nextForged = 0x0B000000;
    // The hosts and the desk are on the subnet of the bridge's one interface; the forged senders
    // are not (a routed network): only the hosts' polls may be answered by broadcast.
    ifaceAddress lanAddress;
    lanAddress.octets = {10, 0, 0, 200};
    lanAddress.prefix = 8;
    lanAddress.up = true;
    const std::array<ifaceAddress, 1> lan{lanAddress};
    instant lastBroadcast = never;
    const auto poll = [&](std::size_t who, boost::asio::ip::address_v4 from, instant t) {
        while (!lastSecond.empty() && t - lastSecond.front() >= std::chrono::seconds(1)) lastSecond.pop_front();
        const pollReply r = spendReplySlot(limit, lan, from, t);
        const bool ok = r.how == pollReply::kind::unicast;
        if (r.how != pollReply::kind::none) lastSecond.push_back(t);
        if (lastSecond.size() > repliesPerSecondAtMost) fail("more replies in one second than the bound");
        if (r.how == pollReply::kind::unicast && r.to != from) fail("a unicast reply to another host");
        if (r.how == pollReply::kind::broadcast) {
            if (r.to != boost::asio::ip::make_address_v4("10.255.255.255"))
                fail("a broadcast outside the poller's subnet");
            if (lastBroadcast != never && t - lastBroadcast < broadcastGap) fail("two broadcasts within the gap");
            lastBroadcast = t;
        }
        if (who < hosts.size() && !forged) {
            seen& h = hosts[who];
            const bool due = h.reply == never || t - h.reply >= pollerReplyGap;
            if (ok && !due) fail("a poller answered twice within the gap");
            if (!ok && due && h.poll != never && t - h.poll < pollerHold) fail("a known poller left unanswered");
            if (who == 7 && !ok) fail("the desk left unanswered");
        }
        if (who < hosts.size()) {
            hosts[who].poll = t;
            if (ok) hosts[who].reply = t;
        }
    };
    const auto hostAddress = [](std::size_t who) {
        return boost::asio::ip::address_v4(0x0A000001u + static_cast<std::uint32_t>(who));
    };
    const instant start = instant{} + std::chrono::hours(1);
    instant t = start, deskNext = start;
    for (std::size_t i = 17; i < d.size(); ++i) {
        t += milliseconds(8 * (d[i] >> 3));
        for (; deskNext <= t; deskNext += milliseconds(2500)) poll(7, hostAddress(7), deskNext);
        const std::size_t who = d[i] & 7;
        if (who == 7) poll(hosts.size(), boost::asio::ip::address_v4(nextForged++), t);
        else poll(who, hostAddress(who), t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const std::optional<dmxData> d = parseArtDmx(datagram);
    if (!d) {
        if (isArtPoll(datagram)) {
            pollAndCheck(datagram);
            limitAndCheck(datagram);
        }
        return 0;
    }
    if (d->universe != (data[14] | (data[15] << 8))) fuzzdmx::fail("universe is not the Port-Address");
    const bool configured = (data[13] & 1) == 0;
    const std::int64_t address = fuzzdmx::addressFrom(data[12]);
    fuzzdmx::resetState(configured ? d->universe : d->universe + 1, address);
    fuzzdmx::deliverAndCheck(datagram, *d, configured, address, state.artnetCount);
    return 0;
}
