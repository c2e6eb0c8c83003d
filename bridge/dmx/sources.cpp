#include "dmx/sources.h"

#include <algorithm>

namespace {

bool sameSource(const dmxSource& row, const dmxData& d) {
    if (!row.used || row.protocol != d.protocol || row.universe != d.universe) return false;
    return d.protocol == dmxProtocol::sacn ? row.cid == d.cid : row.sender == d.sender;
}

bool gone(const dmxSource& row, instant at) { return !liveSource(row, at); }

// The row a new source takes: a free one, else the least recently heard live source of another
// universe, else, for a newcomer of the configured universe ranking above the lowest priority held
// there, the least recently heard row of that lowest priority; nullptr otherwise.
dmxSource* rowFor(sourceTable& table, const dmxData& d, std::int64_t configured, instant at) {
    dmxSource* best = nullptr;
    for (dmxSource& row : table.rows) {
        if (!row.used) return &row;
        if (gone(row, at) && (best == nullptr || row.lastSeen < best->lastSeen)) best = &row;
    }
    if (best != nullptr) return best;
    for (dmxSource& row : table.rows) {
        if (row.universe == configured) continue;
        if (best == nullptr || row.lastSeen < best->lastSeen) best = &row;
    }
    if (best != nullptr || d.universe != configured) return best;
    // Every row holds a live source of the configured universe.
    const int rank = d.protocol == dmxProtocol::artnet ? artnetPriority : d.priority;
    for (dmxSource& row : table.rows) {
        if (best == nullptr || rankOf(row) < rankOf(*best) ||
            (rankOf(row) == rankOf(*best) && row.lastSeen < best->lastSeen))
            best = &row;
    }
    return rankOf(*best) < rank ? best : nullptr;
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

// The row of the table (const or not) that holds the packet's source, or nullptr.
template <class Table>
auto* rowOfSource(Table& table, const dmxData& d) {
    for (auto& r : table.rows) {
        if (sameSource(r, d)) return &r;
    }
    return static_cast<decltype(&table.rows[0])>(nullptr);
}

}  // namespace

const dmxSource* findSource(const sourceTable& table, const dmxData& d) { return rowOfSource(table, d); }

sourceVerdict admitSource(sourceTable& table, const dmxData& d, std::int64_t configured, std::int64_t address,
                          instant at, const dmxSource** taken) {
    dmxSource* row = rowOfSource(table, d);
    if (row != nullptr && gone(*row, at)) {
        // The same source back after it ended or went silent: a new stream, counted afresh.
        *row = dmxSource{};
    } else if (row == nullptr) {
        row = rowFor(table, d, configured, at);
        if (row == nullptr) {
            ++table.untracked;
            return d.universe == configured ? sourceVerdict::untracked : sourceVerdict::otherUniverse;
        }
        *row = dmxSource{};
    }
    if (taken != nullptr) *taken = row;
    if (!row->used) {
        row->used = true;
        row->protocol = d.protocol;
        row->universe = d.universe;
        row->cid = d.cid;
        row->firstSeen = at;
    }
    row->sender = d.sender;
    countPacket(*row, at);

    if (d.protocol == dmxProtocol::artnet) {
        if (d.universe != configured) return sourceVerdict::otherUniverse;
        recordLevels(table, *row, d.slots, address);
        return artnetPriority < topPriority(table, configured, at) ? sourceVerdict::lowerPriority
                                                                   : sourceVerdict::drive;
    }

    row->name.fill('\0');
    std::copy_n(d.name.begin(), std::min(d.name.size(), row->name.size()), row->name.begin());
    if (latePacket(*row, d.sequence)) {
        ++row->late;
        return sourceVerdict::late;
    }
    row->sequenced = true;
    row->lastSequence = d.sequence;
    row->priority = d.priority;
    row->preview = (d.options & e131Preview) != 0;
    if ((d.options & e131Terminated) != 0) {
        // The row stays for the panel until it is reused, but no longer counts as a source.
        row->terminated = true;
        return sourceVerdict::terminated;
    }
    if (d.universe != configured) return sourceVerdict::otherUniverse;
    if (row->preview) return sourceVerdict::preview;
    // A backup's levels are kept up to date too, for the moment it drives.
    recordLevels(table, *row, d.slots, address);
    if (row->priority < topPriority(table, configured, at)) return sourceVerdict::lowerPriority;
    return sourceVerdict::drive;
}
