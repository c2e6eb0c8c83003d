#include "state/sources.h"

#include <algorithm>
#include <bit>

namespace {

bool sameSource(const dmxSource& row, const dmxData& d) {
    if (!row.used || row.protocol != d.protocol || row.universe != d.universe || row.sender != d.sender) return false;
    return d.protocol != dmxProtocol::sacn || row.cid == d.cid;
}

int rankOfPacket(const dmxData& d) { return d.protocol == dmxProtocol::artnet ? artnetPriority : d.priority; }

// The row a new source takes: a free one, else the least recently heard live source of another
// universe, else, for a newcomer of the configured universe ranking above the lowest priority held
// there, the least recently heard row of that lowest priority; nullptr otherwise.
dmxSource* rowFor(sourceTable& table, const dmxData& d, std::int64_t configured, instant at) {
    dmxSource* best = nullptr;
    for (dmxSource& row : table.rows) {
        if (!row.used) return &row;
        if (!liveSource(row, at) && (best == nullptr || row.lastSeen < best->lastSeen)) best = &row;
    }
    if (best != nullptr) return best;
    for (dmxSource& row : table.rows) {
        if (row.universe == configured) continue;
        if (best == nullptr || row.lastSeen < best->lastSeen) best = &row;
    }
    if (best != nullptr || d.universe != configured) return best;
    // Every row holds a live source of the configured universe.
    for (dmxSource& row : table.rows) {
        if (best == nullptr || rankOf(row) < rankOf(*best) ||
            (rankOf(row) == rankOf(*best) && row.lastSeen < best->lastSeen))
            best = &row;
    }
    return rankOf(*best) < rankOfPacket(d) ? best : nullptr;
}

void countPacket(dmxSource& row, instant at) {
    ++row.packets;
    if (row.windowStart == never || at - row.windowStart >= rateWindow) {
        row.previousWindowPackets =
            row.windowStart != never && at - row.windowStart < 2 * rateWindow ? row.windowPackets : 0;
        row.windowStart = at;
        row.windowPackets = 0;
    }
    ++row.windowPackets;
    row.lastSeen = at;
}

// E1.31's rule for late packets: the sequence number minus the last one taken, as a signed 8-bit
// difference, in -19..0 (a repeat or up to 19 behind) is late; a larger jump back is a source that
// restarted its count. A source whose number has not moved over unnumberedAfter packets is not
// judged by it.
bool latePacket(dmxSource& row, std::uint8_t sequence) {
    if (row.sameSequence > 0 && sequence == row.heardSequence) {
        if (row.sameSequence < unnumberedAfter) ++row.sameSequence;
    } else {
        row.heardSequence = sequence;
        row.sameSequence = 1;
    }
    if (!row.sequenced || row.sameSequence >= unnumberedAfter) return false;
    const auto diff = static_cast<std::int8_t>(static_cast<std::uint8_t>(sequence - row.lastSequence));
    return diff <= 0 && diff > -20;
}

template <class Table>
auto* rowOfSource(Table& table, const dmxData& d) {
    for (auto& r : table.rows) {
        if (sameSource(r, d)) return &r;
    }
    return static_cast<decltype(&table.rows[0])>(nullptr);
}

// A repeated end of stream (E1.31 sends three) keeps the ended stream; anything else from a source
// that ended or went silent begins a new one.
bool endsAgain(const dmxSource& row, const dmxData& d) {
    return row.terminated && d.protocol == dmxProtocol::sacn && (d.options & e131Terminated) != 0;
}

}  // namespace

const dmxSource* findSource(const sourceTable& table, const dmxData& d) { return rowOfSource(table, d); }

sourcePlace placeSource(sourceTable& table, const dmxData& d, std::int64_t configured, instant at) {
    if (d.protocol == dmxProtocol::sacn && d.priority > highestPriority) return {};
    dmxSource* row = rowOfSource(table, d);
    if (row != nullptr) {
        const bool again = !liveSource(*row, at) && !endsAgain(*row, d);
        return {row, again, again};
    }
    row = rowFor(table, d, configured, at);
    if (row == nullptr) return {};
    return {row, row->used, true};
}

admission admitPacket(sourceTable& table, const sourcePlace& place, const dmxData& d, std::int64_t configured,
                      std::int64_t address, instant at) {
    if (place.row == nullptr) {
        if (d.protocol == dmxProtocol::sacn && d.priority > highestPriority) {
            ++table.overPriority;
            return admission::dropped;
        }
        ++table.untracked;
        return admission::untracked;
    }
    dmxSource* row = place.row;
    if (place.fresh) {
        // A new stream, counted afresh: the same source back after it ended or went silent, or
        // another source in the row of one that has gone.
        *row = dmxSource{};
        row->used = true;
        row->protocol = d.protocol;
        row->universe = d.universe;
        row->cid = d.cid;
        row->sender = d.sender;
        row->firstSeen = at;
        row->stream = ++table.streams;
    }
    row->arrival = d.arrival;
    countPacket(*row, at);

    if (d.protocol == dmxProtocol::artnet) {
        if (d.universe == configured) recordLevels(table, *row, d.slots, address);
        return admission::taken;
    }

    row->name.fill('\0');
    std::copy_n(d.name.begin(), std::min(d.name.size(), row->name.size()), row->name.begin());
    if (latePacket(*row, d.sequence)) {
        ++row->late;
        return admission::late;
    }
    row->sequenced = true;
    row->lastSequence = d.sequence;
    row->priority = d.priority;
    row->preview = (d.options & e131Preview) != 0;
    // An ended stream's values are ignored: the row stays for the panel until it is reused.
    row->terminated = (d.options & e131Terminated) != 0;
    // A backup's levels are kept up to date too, for the moment it drives.
    if (!row->terminated && !row->preview && d.universe == configured) recordLevels(table, *row, d.slots, address);
    return admission::taken;
}

admission admitSource(sourceTable& table, const dmxData& d, std::int64_t configured, std::int64_t address, instant at,
                      const dmxSource** taken) {
    const sourcePlace place = placeSource(table, d, configured, at);
    const admission a = admitPacket(table, place, d, configured, address, at);
    if (taken != nullptr && place.row != nullptr) *taken = place.row;
    return a;
}

void recordLevels(sourceTable& table, dmxSource& row, std::span<const std::uint8_t> slots, std::int64_t address) {
    if (row.levelsAddress != address) {
        row.levelsCarried = 0;
        row.levelsAddress = address;
    }
    // The first slot's index; address >= 1, so address - 1 cannot overflow, and comparing with the
    // size before adding i keeps the sum below it.
    if (address < 1 || static_cast<std::uint64_t>(address - 1) >= slots.size()) return;
    const auto first = static_cast<std::uint64_t>(address - 1);
    for (std::size_t i = 0; i < row.levels.size() && first + i < slots.size(); ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        const std::uint8_t v = slots[first + i];
        if ((row.levelsCarried & bit) == 0 || row.levels[i] != v) {
            row.levels[i] = v;
            row.levelsChanged[i] = ++table.changes;
        }
        row.levelsCarried |= bit;
    }
}

const char* verdictName(sourceVerdict v) {
    switch (v) {
    case sourceVerdict::unused: return "unused";
    case sourceVerdict::ended: return "ended";
    case sourceVerdict::silent: return "silent";
    case sourceVerdict::otherNetwork: return "otherNetwork";
    case sourceVerdict::otherUniverse: return "otherUniverse";
    case sourceVerdict::preview: return "preview";
    case sourceVerdict::outranked: return "outranked";
    case sourceVerdict::merged: return "merged";
    case sourceVerdict::driving: return "driving";
    }
    return "";
}

int rankOf(const dmxSource& row) {
    return row.protocol == dmxProtocol::artnet ? artnetPriority : static_cast<int>(row.priority);
}

sourceView viewSources(const sourceTable& table, const sourceSettings& s, instant at) {
    sourceView v;
    // First pass: every verdict that does not depend on the others, and the top priority of those
    // that could drive (kept in a set, marked outranked until the top is known).
    rowSet candidates = 0;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const dmxSource& row = table.rows[i];
        sourceVerdict& out = v.verdicts[i];
        if (!row.used) {
            out = sourceVerdict::unused;
        } else if (row.terminated) {
            out = sourceVerdict::ended;
        } else if (at - row.lastSeen >= lossTime(row.protocol)) {
            out = sourceVerdict::silent;
        } else if (!inScope(s.scope, row.arrival)) {
            out = sourceVerdict::otherNetwork;
        } else if (row.universe != s.universe) {
            out = sourceVerdict::otherUniverse;
        } else if (row.preview) {
            out = sourceVerdict::preview;
        } else {
            out = sourceVerdict::outranked;
            candidates |= rowSet{1} << i;
            v.top = std::max(v.top, rankOf(row));
        }
    }
    // The candidates at the top drive; the rows are visited through the set, lowest first.
    for (rowSet left = candidates; left != 0; left &= left - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(left));
        if (rankOf(table.rows[i]) < v.top) continue;
        v.verdicts[i] = sourceVerdict::driving;
        v.drivingSet |= rowSet{1} << i;
        ++v.driving;
    }
    v.owners.fill(noOwner);
    // The merge over the driving rows: per channel the highest value (htp), or the value of the one
    // that changed it last (ltp); each channel's owner is the row whose value it takes.
    std::array<std::uint64_t, 8> latest{};
    for (rowSet left = v.drivingSet; left != 0; left &= left - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(left));
        if (v.driving > 1) v.verdicts[i] = sourceVerdict::merged;
        const dmxSource& row = table.rows[i];
        if (row.levelsAddress != s.address) continue;  // nothing of this source at this address yet
        for (std::size_t c = 0; c < v.values.size(); ++c) {
            if ((row.levelsCarried & (1u << c)) == 0) continue;
            const bool first = v.owners[c] == noOwner;
            const bool wins =
                s.merge == mergeRule::htp ? row.levels[c] > v.values[c] : row.levelsChanged[c] > latest[c];
            if (first || wins) {
                v.values[c] = row.levels[c];
                v.owners[c] = static_cast<std::int8_t>(i);
                latest[c] = row.levelsChanged[c];
            }
        }
    }
    return v;
}

bool sharesIdentifier(const sourceTable& table, const dmxSource& row) {
    if (!row.used || row.protocol != dmxProtocol::sacn) return false;
    return std::any_of(table.rows.begin(), table.rows.end(), [&](const dmxSource& o) {
        return o.used && o.protocol == dmxProtocol::sacn && o.cid == row.cid && o.sender != row.sender;
    });
}

std::int64_t packetsPerSecond(const dmxSource& row, instant at) {
    if (row.windowStart == never) return 0;
    const auto since = at - row.windowStart;
    if (since >= 2 * rateWindow) return 0;
    if (since >= rateWindow) return row.windowPackets;
    return row.previousWindowPackets;
}
