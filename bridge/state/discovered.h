// The universes that sACN sources say they send: E1.31 universe discovery, kept per source in a
// fixed table inside the shared record, so that the panel can name a desk whose universe the bridge
// does not listen to (its data goes to a multicast group the bridge has not joined).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "state/clock.h"

// E1.31 sends a source's list every 10 s; a list not heard again within this time has gone.
inline constexpr std::chrono::seconds offerHoldTime{25};

// Rows of the table: the desks and visualisers of a venue, with room to spare.
inline constexpr std::size_t offerSources = 16;
// Universes kept per source, all pages together (one page holds at most 512).
inline constexpr std::size_t offerUniverses = 512;
inline constexpr std::size_t universesPerPage = 512;

// What one universe discovery packet says, as a view into the datagram (dmx/discovery.h).
struct universeOffer {
    std::array<std::uint8_t, 16> cid{};
    std::span<const std::uint8_t> name;  // Source Name, 64 bytes as sent
    std::uint32_t sender = 0;            // IPv4 source address, host order
    std::uint8_t page = 0;
    std::uint8_t lastPage = 0;
    std::span<const std::uint8_t> list;  // the page's universes, 2 bytes each, high byte first, ascending

    std::size_t universes() const { return list.size() / 2; }
    std::uint16_t universe(std::size_t i) const {
        return static_cast<std::uint16_t>((list[2 * i] << 8) | list[2 * i + 1]);
    }
};

// One source and the universes its latest pages listed, ascending, each with the page it came on.
struct offeringSource {
    bool used = false;
    std::array<std::uint8_t, 16> cid{};
    std::array<char, 64> name{};  // NUL-padded as sent
    std::uint32_t sender = 0;
    instant firstSeen = never;  // its first page since the row was taken: the order of the offers
    instant lastSeen = never;
    std::uint8_t lastPage = 0;
    bool truncated = false;  // the pages listed more universes than a row keeps
    std::uint16_t count = 0;
    std::array<std::uint16_t, offerUniverses> universes{};
    std::array<std::uint8_t, offerUniverses> pages{};
};

struct discoveryTable {
    std::array<offeringSource, offerSources> rows{};
    std::int64_t malformed = 0;  // discovery packets dropped as malformed (dmx/discovery.h)
    std::int64_t unkept = 0;     // pages of new sources dropped while every row was live
};

// The row was heard within offerHoldTime.
bool liveOffer(const offeringSource& row, instant at);

// Records one page under its source (by CID and address): the universes of that page replace those
// it listed before, pages above the packet's last page are dropped, and the name follows the packet.
// A new source takes a free row or one whose list has gone; while every row holds a list heard within
// offerHoldTime, a newcomer is not kept (counted in unkept): a flood of made-up sources cannot push a
// desk's announcement out. Announcing more often than E1.31's 10 s gains a source nothing: the
// offers are listed in the order they were first heard. Pure: the caller holds the state mutex and
// passes the time.
void recordOffer(discoveryTable& table, const universeOffer& offer, instant at);

// True when the live row lists universe u.
bool offers(const offeringSource& row, std::uint16_t u);
