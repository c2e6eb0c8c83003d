#include "dmx/extract.h"

frame extractFrame(std::span<const std::uint8_t> slots, std::int64_t address) {
    frame f{};
    if (address < 1) return f;
    // The first slot's index; address >= 1, so address - 1 cannot overflow, and comparing with the
    // size before adding i keeps the sum below it.
    const std::uint64_t first = static_cast<std::uint64_t>(address - 1);
    if (first >= slots.size()) return f;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const std::uint64_t p = first + i;
        if (p < slots.size()) f[i] = slots[p];
    }
    return f;
}

void onDMX(std::int64_t universe, std::span<const std::uint8_t> slots) {
    frame f;
    bool changed = false;
    {
        std::lock_guard lock(state.mu);
        if (universe != state.cfg.Universe) return;
        f = extractFrame(slots, state.cfg.Address);
        state.lastIn = now();
        state.lastInUniverse = universe;
        changed = f != state.channels;
        state.channels = f;
    }
    // Outside the lock: the uplink takes the same lock between two takes from the mailbox.
    if (changed) frames.put(f);
}
