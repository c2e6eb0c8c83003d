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

namespace {

// The merged levels over the frame: a channel that no driving source has reached keeps its value
// when a packet has set it since the universe or the start address changed, and is 0 otherwise.
frame takeMerged(const frame& current, std::uint8_t& carried, const mergedLevels& merged) {
    frame f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if ((merged.carried & bit) != 0) {
            f[i] = merged.values[i];
            carried |= bit;
        } else if ((carried & bit) != 0) {
            f[i] = current[i];
        }
    }
    return f;
}

}  // namespace

void onDMX(const dmxData& d) {
    frame f;
    bool changed = false;
    {
        std::lock_guard lock(state.mu);
        const instant at = now();
        const Config& cfg = state.cfg;
        const sourceVerdict verdict = admitSource(state.sources, d, cfg.Universe, cfg.Address, at);
        if (verdict == sourceVerdict::drive) {
            state.lastIn = at;
            state.lastInUniverse = d.universe;
            // No slot at all (an ArtDmx of length 0, an E1.31 packet of 126 bytes): nothing to set.
            if (d.slots.empty()) return;
        } else if (verdict != sourceVerdict::terminated || d.universe != cfg.Universe) {
            return;
        }
        // A packet that drives, or a source of the configured universe that ended its stream and
        // leaves the merge with its values.
        if (state.channelsUniverse != cfg.Universe || state.channelsAddress != cfg.Address) {
            state.channelsCarried = 0;
            state.channelsUniverse = cfg.Universe;
            state.channelsAddress = cfg.Address;
        }
        const mergedLevels merged = mergeSources(state.sources, cfg.Universe, cfg.Address, cfg.Merge, at);
        // The last source gone: the channels keep their values, as when packets stop.
        if (merged.sources == 0) return;
        f = takeMerged(state.channels, state.channelsCarried, merged);
        changed = f != state.channels;
        state.channels = f;
    }
    // Outside the lock: the uplink takes the same lock between two takes from the mailbox.
    if (changed) frames.put(f);
}
