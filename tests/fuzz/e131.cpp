// The sACN input: any datagram on UDP 5568 goes through the E1.31 recogniser and, when accepted,
// through onDMX, as the receiver's loop does; one that it refuses goes through the universe
// discovery recogniser and, when that accepts it, into a table of offered universes.
//
// The input is the datagram itself. Two bytes that the recogniser ignores choose the settings it
// meets: Priority (offset 108) the start address, bit 0 of the Sequence Number (offset 111) whether
// the packet's universe is the configured one.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmx/discovery.h"
#include "dmx_check.h"

namespace {

// A discovery page: a view of exactly the datagram's list, in strictly ascending order, on a page
// within the last; recorded twice, in a table that already holds another source, the row lists the
// page's universes (those that fit) in ascending order, once each.
void checkDiscovery(std::span<const std::uint8_t> datagram) {
    universeOffer o;
    const discoveryError e = parseE131Discovery(datagram, o);
    if (e == discoveryError::notDiscovery) return;
    if (e != discoveryError::none) {
        if (datagram.size() >= discoveryListAt && datagram[118] > datagram[119] && e != discoveryError::pageAboveLast &&
            e != discoveryError::badLength && e != discoveryError::tooManyUniverses)
            fuzzdmx::fail("page above the last page not refused");
        return;
    }
    if (o.page > o.lastPage) fuzzdmx::fail("page above the last page accepted");
    if (o.list.data() != datagram.data() + discoveryListAt || o.list.size() != datagram.size() - discoveryListAt)
        fuzzdmx::fail("list is not 120 to the end");
    if (o.universes() > universesPerPage) fuzzdmx::fail("more than a page's universes");
    for (std::size_t i = 1; i < o.universes(); ++i)
        if (o.universe(i) <= o.universe(i - 1)) fuzzdmx::fail("list not ascending");
    static discoveryTable table;
    table = discoveryTable{};
    const instant at = instant{} + std::chrono::hours(1);
    std::array<std::uint8_t, 2> other{0x00, 0x07};
    universeOffer before;
    before.cid.fill(static_cast<std::uint8_t>(o.cid[0] ^ 0xFF));
    before.list = other;
    recordOffer(table, before, at);
    recordOffer(table, o, at);
    recordOffer(table, o, at + std::chrono::seconds(1));
    int rows = 0;
    for (const offeringSource& r : table.rows) {
        if (!r.used) continue;
        ++rows;
        if (r.count > offerUniverses) fuzzdmx::fail("row over its bound");
        for (std::size_t i = 1; i < r.count; ++i)
            if (r.universes[i] <= r.universes[i - 1]) fuzzdmx::fail("row not ascending");
        if (r.cid != o.cid) continue;
        for (std::size_t i = 0; i < o.universes() && i < offerUniverses; ++i)
            if (!offers(r, o.universe(i))) fuzzdmx::fail("a listed universe is missing");
    }
    if (rows != 2) fuzzdmx::fail("one row per source");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const std::optional<dmxData> d = parseE131(datagram);
    if (!d) {
        checkDiscovery(datagram);
        return 0;
    }
    if (d->universe != ((data[113] << 8) | data[114])) fuzzdmx::fail("universe is not the E1.31 universe");
    if (d->slots.data() != data + 126 || d->slots.size() != size - 126) fuzzdmx::fail("data is not 126 to the end");
    const bool configured = (data[111] & 1) == 0;
    const std::int64_t address = fuzzdmx::addressFrom(data[108]);
    fuzzdmx::resetState(configured ? d->universe : d->universe + 1, address);
    fuzzdmx::deliverAndCheck(datagram, *d, configured, address, state.sacnCount);
    return 0;
}
