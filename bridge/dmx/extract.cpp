#include "dmx/extract.h"

#include <optional>

#include "dmx/sources.h"

void onDMX(const dmxData& d) {
    std::optional<frame> merged;  // the new channels, when they changed
    {
        std::lock_guard lock(state.mu);
        const instant at = now();
        const Config& cfg = state.cfg;
        const dmxSource* row = nullptr;
        const sourceVerdict verdict = admitSource(state.sources, d, cfg.Universe, cfg.Address, at, &row);
        if (verdict == sourceVerdict::drive) {
            state.lastIn = at;
            state.lastInUniverse = d.universe;
            // Whether it began to drive, or the desk is back: fixed rows and no text, nothing allocated.
            if (row != nullptr) noteDriving(state.events, state.sources, *row, cfg.Universe, at);
            // No slot at all (an ArtDmx of length 0, an E1.31 packet of 126 bytes): nothing to set.
            if (d.slots.empty()) return;
        } else if (verdict != sourceVerdict::terminated || d.universe != cfg.Universe) {
            return;
        }
        // A packet that drives, or a source of the configured universe that ended its stream and
        // leaves the merge with its values. A channel that none of the driving sources has reached
        // at this start address is 0: never a value of a former slot or of a source that left. The
        // last source gone: the channels keep their values, as when packets stop.
        merged = remergeChannels(at);
        // While the silence setting acts or the phones' test runs, the uplink must learn at once that
        // a source drives again, even with the values it had.
        if (!merged && (state.silencing != silenceAction::hold || state.test.active)) merged = state.channels;
    }
    // Outside the lock: the uplink takes the same lock between two takes from the mailbox.
    if (merged) frames.put(*merged);
}
