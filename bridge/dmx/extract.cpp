#include "dmx/extract.h"

#include "dmx/sources.h"

frame extractFrame(std::span<const std::uint8_t> slots, std::int64_t address) {
    std::uint8_t carried = 0;
    return mergeFrame(frame{}, carried, slots, address);
}

frame mergeFrame(const frame& current, std::uint8_t& carried, std::span<const std::uint8_t> slots,
                 std::int64_t address) {
    frame f{};
    // The first slot's index; address >= 1, so address - 1 cannot overflow, and comparing with the
    // size before adding i keeps the sum below it.
    const bool reachable = address >= 1 && static_cast<std::uint64_t>(address - 1) < slots.size();
    const std::uint64_t first = reachable ? static_cast<std::uint64_t>(address - 1) : 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if (reachable && first + i < slots.size()) {
            f[i] = slots[first + i];
            carried |= bit;
        } else if ((carried & bit) != 0) {
            f[i] = current[i];
        }
    }
    return f;
}

void onDMX(const dmxData& d) {
    frame f;
    bool changed = false;
    {
        std::lock_guard lock(state.mu);
        const instant at = now();
        if (admitSource(state.sources, d, state.cfg.Universe, at) != sourceVerdict::drive) return;
        state.lastIn = at;
        state.lastInUniverse = d.universe;
        // Whether it began to drive, or the desk is back: fixed rows and no text, nothing allocated.
        if (const dmxSource* row = findSource(state.sources, d))
            noteDriving(state.events, state.sources, *row, state.cfg.Universe, at);
        // No slot at all (an ArtDmx of length 0, an E1.31 packet of 126 bytes): nothing to set.
        if (d.slots.empty()) return;
        if (state.channelsUniverse != state.cfg.Universe || state.channelsAddress != state.cfg.Address) {
            state.channelsCarried = 0;
            state.channelsUniverse = state.cfg.Universe;
            state.channelsAddress = state.cfg.Address;
        }
        f = mergeFrame(state.channels, state.channelsCarried, d.slots, state.cfg.Address);
        changed = f != state.channels;
        state.channels = f;
    }
    // Outside the lock: the uplink takes the same lock between two takes from the mailbox.
    if (changed) frames.put(f);
}
