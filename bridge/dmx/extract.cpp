#include "dmx/extract.h"

#include <optional>

void onDMX(const dmxData& d) {
    std::optional<frame> merged;  // the new channels, when they changed
    {
        std::lock_guard lock(state.mu);
        const instant at = now();
        const Config& cfg = state.cfg;
        sourceTable& table = state.sources;
        const sourcePlace place = placeSource(table, d, cfg.Universe, at);
        // A row about to take a new stream while the journal still counts its old one as driving
        // (a source back right after it ended, or another source in the row of one gone silent):
        // the journal sees the old one go first, so that it names it as it was heard.
        if (place.replaces) {
            const auto i = static_cast<std::size_t>(place.row - table.rows.data());
            if ((state.events.toldSet & (rowSet{1} << i)) != 0) sweepEvents(at);
        }
        const admission a = admitPacket(table, place, d, cfg.Universe, cfg.Address, at);
        if (a == admission::dropped || a == admission::untracked) return;
        state.lastDmx = at;
        // Fixed rows and no text: nothing is allocated.
        noteDmx(state.events, at);
        // A packet of another universe changes neither the merge nor who drives it.
        if (a != admission::taken || d.universe != cfg.Universe) return;
        const sourceView view = viewSources(table, sourceSettingsNow(), at);
        const auto i = static_cast<std::size_t>(place.row - table.rows.data());
        if (!drives(view.verdicts[i]) && !place.row->terminated) return;
        if (drives(view.verdicts[i])) {
            state.lastIn = at;
            state.lastInUniverse = d.universe;
            // No slot at all (an ArtDmx of length 0, an E1.31 packet of 126 bytes): nothing to set.
            if (d.slots.empty()) return;
        }
        // A packet that drives, or a source that ended its stream and leaves the merge with its
        // values. A channel that none of the driving sources has reached at this start address is
        // 0: never a value of a former slot or of a source that left. The last source gone: the
        // channels keep their values, as when packets stop.
        merged = remergeChannels(view, at);
        // While the silence setting acts or the phones' test runs, the uplink must learn at once that
        // a source drives again, even with the values it had.
        if (!merged && (state.silencing != silenceAction::hold || state.test.active)) merged = state.channels;
    }
    // Outside the lock: the uplink takes the same lock between two takes from the mailbox.
    if (merged) frames.put(*merged);
}
