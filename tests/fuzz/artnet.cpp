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
//   between a run of polls that meet the reply limit.
#include <algorithm>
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

// The reply limit over a run of polls, one per byte from offset 17, each byte the gap since the
// previous poll in steps of 8 ms: never more than repliesPerSecond replies within any one second,
// and a poll is refused only when that many were taken in the second before it.
void limitAndCheck(std::span<const std::uint8_t> d) {
    using fuzzdmx::fail;
    replyLimit limit;
    std::deque<instant> lastSecond;  // the replies taken in the second before t
    instant t = instant{} + std::chrono::hours(1);
    for (std::size_t i = 17; i < d.size(); ++i) {
        t += std::chrono::milliseconds(8 * d[i]);
        while (!lastSecond.empty() && t - lastSecond.front() >= std::chrono::seconds(1)) lastSecond.pop_front();
        const bool ok = takeReplySlot(limit, t);
        if (ok != (lastSecond.size() < repliesPerSecond)) fail("reply limit differs from four in any second");
        if (ok) lastSecond.push_back(t);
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
