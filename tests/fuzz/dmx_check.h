// What the two DMX targets share: the settings a datagram is received under, and the check of what
// onDMX left behind against the channel layout itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <span>

#include "dmx/datagram.h"
#include "dmx/extract.h"
#include "state/state.h"

namespace fuzzdmx {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A start address from one byte that the recogniser ignores: small ones as an operator sets them,
// and the top of the byte for the ends of the range (a hand-edited file may hold any positive value).
inline std::int64_t addressFrom(std::uint8_t b) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t ends[16] = {505,  506,   511,       512,       513,     600,     1017,    1024,
                                       1025, 65535, 1LL << 32, 1LL << 62, top - 8, top - 7, top - 1, top};
    return b >= 240 ? ends[b - 240] : std::int64_t{b} * 2 + 1;
}

// Fresh state for one datagram: the configured universe, the start address, nothing received yet,
// no frame waiting.
inline void resetState(std::int64_t universe, std::int64_t address) {
    {
        std::lock_guard lock(state.mu);
        state.cfg = defaultConfig();
        state.cfg.Universe = universe;
        state.cfg.Address = address;
        state.artnetCount = 0;
        state.sacnCount = 0;
        state.lastIn = never;
        state.lastInUniverse = 0;
        state.channels = {};
        state.sources = sourceTable{};
    }
    (void)frames.tryTake();
}

// What a receiver does with an accepted datagram, then the check: the data view lies inside the
// datagram; for a packet that drives the configured universe (the first of its source, on fresh
// state) the eight channels are the slots from the start address (0 past the data) and a changed
// frame waits for the uplink; for another universe, or a packet that may not drive (preview, ending
// its stream, a priority above 200), nothing moved.
inline void deliverAndCheck(std::span<const std::uint8_t> datagram, const dmxData& d, bool configured,
                            std::int64_t address, std::int64_t& count) {
    if (d.protocol == dmxProtocol::sacn && (d.options & (e131Preview | e131Terminated)) != 0) configured = false;
    if (d.protocol == dmxProtocol::sacn && d.priority > highestPriority) configured = false;  // dropped
    if (d.slots.data() < datagram.data() || d.slots.data() + d.slots.size() > datagram.data() + datagram.size())
        fail("data view outside the datagram");
    if (d.universe < 0 || d.universe > 0xFFFF) fail("universe outside 16 bits");
    {
        std::lock_guard lock(state.mu);
        ++count;
    }
    onDMX(d);

    frame expected{};
    if (configured) {
        // address >= 1 and at most the int64 maximum: first + 7 stays far below the uint64 maximum.
        const std::uint64_t first = static_cast<std::uint64_t>(address) - 1;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (first + i < d.slots.size()) expected[i] = d.slots[static_cast<std::size_t>(first + i)];
    }
    frame channels;
    instant lastIn;
    {
        std::lock_guard lock(state.mu);
        channels = state.channels;
        lastIn = state.lastIn;
        if (count != 1) fail("packet not counted once");
    }
    if (channels != expected) fail("channels differ from the slots at the start address");
    if (configured != (lastIn != never)) fail("lastIn stamped for the wrong universe");
    const auto waiting = frames.tryTake();
    const bool changed = expected != frame{};
    if (changed != waiting.has_value()) fail("uplink hand-off does not follow the change");
    if (waiting && *waiting != expected) fail("handed-off frame differs from the channels");
    for (std::int64_t v : channels)
        if (v < 0 || v > 255) fail("channel outside 0..255");
}

}  // namespace fuzzdmx
