#include "dmx/artpoll.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

namespace ip = boost::asio::ip;

constexpr std::array<std::uint8_t, 8> artNetId{'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::string_view shortName = "Pont";
constexpr std::string_view longName = "Tavrin's Dizur - Veve VID";
constexpr std::int64_t highestPortAddress = 0x7FFF;  // 15 bits: Net 7, Sub-Net 4, Universe 4

// Status1: bits 5..4 = 10, the Port-Address is set from a web browser (the panel), not by switches
// on the node; indicators unknown (bits 7..6 = 0), normal firmware boot, no RDM, no UBEA.
constexpr std::uint8_t status1 = 0x20;
constexpr std::uint8_t status2 = 0x08;
// The node report's status code: RcPowerOk, nothing wrong with the node itself.
constexpr unsigned reportCode = 0x0001;

void putText(artPollReplyBytes& r, std::size_t at, std::size_t width, std::string_view text) {
    // NUL-terminated within the field: at most width - 1 characters.
    const std::size_t n = std::min(text.size(), width - 1);
    std::copy_n(text.begin(), n, r.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

bool isArtPoll(std::span<const std::uint8_t> d) {
    if (d.size() < 10) return false;
    if (!std::equal(artNetId.begin(), artNetId.end(), d.begin())) return false;
    return d[8] == 0x00 && d[9] == 0x20;  // OpCode 0x2000, low byte first
}

bool answerablePoller(ip::address_v4 poller) {
    return !poller.is_unspecified() && !poller.is_multicast() && poller != ip::address_v4::broadcast();
}

bool receivingNow(instant lastIn, std::int64_t lastInUniverse, std::int64_t universe, instant at) {
    return lastIn != never && lastInUniverse == universe && at - lastIn < receivingAge;
}

ip::address_v4 facingAddress(std::span<const ifaceAddress> ifaces, ip::address_v4 poller) {
    const std::uint32_t target = poller.to_uint();
    std::optional<std::uint32_t> best;
    unsigned bestPrefix = 0;
    std::optional<std::uint32_t> firstOther;
    for (const ifaceAddress& a : ifaces) {
        if (a.length != 4 || !a.up) continue;
        const std::uint32_t mine = a.v4().to_uint();
        if (!a.loopback && !firstOther) firstOther = mine;
        // A prefix of 0 means the platform gave none: such an interface holds no known subnet.
        if (a.prefix == 0 || a.prefix > 32) continue;
        const std::uint32_t mask = a.prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> a.prefix);
        if ((mine & mask) == (target & mask) && (!best || a.prefix > bestPrefix)) {
            best = mine;
            bestPrefix = a.prefix;
        }
    }
    if (best) return ip::address_v4(*best);
    return ip::address_v4(firstOther.value_or(0));
}

std::uint16_t artNetVersion(std::string_view version) {
    unsigned parts[2] = {0, 0};
    std::size_t part = 0;
    for (const char c : version) {
        if (c == '.') {
            if (++part == 2) break;
        } else if (c >= '0' && c <= '9') {
            parts[part] = std::min(255u, parts[part] * 10 + static_cast<unsigned>(c - '0'));
        }
    }
    return static_cast<std::uint16_t>((parts[0] << 8) | parts[1]);
}

artPollReplyBytes artPollReply(const pollSnapshot& s, std::span<const ifaceAddress> ifaces, ip::address_v4 poller) {
    artPollReplyBytes r{};
    std::copy(artNetId.begin(), artNetId.end(), r.begin());
    r[8] = 0x00;  // OpCode 0x2100 (OpPollReply), low byte first
    r[9] = 0x21;
    const ip::address_v4::bytes_type me = facingAddress(ifaces, poller).to_bytes();
    std::copy(me.begin(), me.end(), r.begin() + 10);
    r[14] = artNetPort & 0xFF;  // the port, low byte first
    r[15] = artNetPort >> 8;
    const std::uint16_t version = artNetVersion(bridgeVersion);
    r[16] = static_cast<std::uint8_t>(version >> 8);  // VersInfoH
    r[17] = static_cast<std::uint8_t>(version);       // VersInfoL
    // OEM 0x00FF, high byte first: no OEM code registered.
    r[20] = 0x00;
    r[21] = 0xFF;
    r[23] = status1;
    // 24, 25: ESTA manufacturer code 0; 22: UBEA version 0.
    putText(r, 26, 18, shortName);
    putText(r, 44, 64, longName);

    const bool hasPort = s.universe >= 0 && s.universe <= highestPortAddress;
    const char* text = !hasPort ? "Univers hors plage Art-Net" : s.receiving ? "DMX OK" : "En attente de DMX";
    char report[64] = {};
    std::snprintf(report, sizeof report, "#%04X [%04u] %s", reportCode, s.replyNumber % 10000, text);
    putText(r, 108, 64, report);

    if (hasPort) {
        const auto u = static_cast<std::uint32_t>(s.universe);
        r[18] = static_cast<std::uint8_t>((u >> 8) & 0x7F);  // NetSwitch: Port-Address bits 14..8
        r[19] = static_cast<std::uint8_t>((u >> 4) & 0x0F);  // SubSwitch: bits 7..4
        r[172] = 0x00;                                       // NumPorts, high byte first
        r[173] = 0x01;
        r[174] = 0x80;                       // PortTypes[0]: outputs DMX512 taken from Art-Net
        r[182] = s.receiving ? 0x80 : 0x00;  // GoodOutput[0] bit 7: data is being output
        // SwOut[0]: the standard reads the low nibble (bits 3..0); the high nibble repeats the
        // SubSwitch, because some controllers match the whole byte against the Sub-Net and Universe.
        r[190] = static_cast<std::uint8_t>(u & 0xFF);
    }
    r[200] = 0x00;  // Style: StNode
    // Status2 bit 3: the node takes 15-bit Port-Addresses (Art-Net 3 and 4). Without it a controller
    // may read the node as Art-Net II, whose 8-bit addresses have no Net, and send Net 0 only.
    r[212] = status2;
    return r;
}

std::optional<ip::address_v4> subnetBroadcast(std::span<const ifaceAddress> ifaces, ip::address_v4 poller) {
    const std::uint32_t target = poller.to_uint();
    std::optional<std::uint32_t> best;
    unsigned bestPrefix = 0;
    for (const ifaceAddress& a : ifaces) {
        if (a.length != 4 || !a.up || a.loopback || a.prefix == 0 || a.prefix > 32) continue;
        const std::uint32_t mask = a.prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> a.prefix);
        const std::uint32_t mine = a.v4().to_uint();
        if ((mine & mask) != (target & mask) || (best && a.prefix <= bestPrefix)) continue;
        bestPrefix = a.prefix;
        best = a.prefix <= 30 ? std::optional(mine | ~mask) : std::nullopt;
    }
    if (!best) return std::nullopt;
    return ip::address_v4(*best);
}

pollReply spendReplySlot(replyLimit& limit, std::span<const ifaceAddress> ifaces, ip::address_v4 poller, instant at) {
    const std::uint32_t address = poller.to_uint();
    const pollReply unicast{pollReply::kind::unicast, poller};
    const auto current = [&](const pollerPlace& p) { return p.lastPoll != never && at - p.lastPoll < pollerHold; };
    pollerPlace* place = nullptr;
    for (pollerPlace& p : limit.pollers)
        if (current(p) && p.address == address) place = &p;
    if (place) {
        // Polled again while its place was kept: known from now on, and answered on its own account.
        place->known = true;
        place->lastPoll = at;
        if (place->lastReply != never && at - place->lastReply < pollerReplyGap) return {};
        place->lastReply = at;
        return unicast;
    }
    // A newcomer: a free place, else that of the newcomer that polled least recently; known
    // pollers keep theirs.
    for (pollerPlace& p : limit.pollers) {
        if (!current(p)) {
            place = &p;
            break;
        }
        if (!p.known && (!place || p.lastPoll < place->lastPoll)) place = &p;
    }
    if (place) *place = pollerPlace{address, at, never, false};
    instant& oldest = limit.newcomers[limit.next];
    if (oldest == never || at - oldest >= std::chrono::seconds(1)) {
        oldest = at;
        limit.next = (limit.next + 1) % limit.newcomers.size();
        if (place) place->lastReply = at;
        return unicast;
    }
    // The newcomers' share is taken: the broadcast of the poller's subnet, when it is due.
    const auto broadcast = subnetBroadcast(ifaces, poller);
    if (!broadcast) return {};
    const std::uint32_t to = broadcast->to_uint();
    broadcastPlace* slot = nullptr;
    for (broadcastPlace& b : limit.broadcasts) {
        if (b.last != never && b.address == to) {
            slot = &b;
            break;
        }
        if (!slot || b.last < slot->last) slot = &b;  // a free place (never) first, else the oldest
    }
    if (slot->address == to && slot->last != never && at - slot->last < broadcastGap) return {};
    *slot = broadcastPlace{to, at};
    return {pollReply::kind::broadcast, *broadcast};
}
