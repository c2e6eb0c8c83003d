#include "state/sources.h"

#include <algorithm>

bool liveSource(const dmxSource& row, instant at) {
    return row.used && !row.terminated && at - row.lastSeen < sourceLossTime;
}

int rankOf(const dmxSource& row) {
    return row.protocol == dmxProtocol::artnet ? artnetPriority : static_cast<int>(row.priority);
}

int topPriority(const sourceTable& table, std::int64_t universe, instant at) {
    int top = -1;
    for (const dmxSource& row : table.rows) {
        if (row.universe != universe || row.preview) continue;
        if (!liveSource(row, at)) continue;
        top = std::max(top, rankOf(row));
    }
    return top;
}

namespace {

// The verdict of a live row once the top priority of the configured universe is known.
sourceVerdict statusAt(const dmxSource& row, std::int64_t configured, int top) {
    if (row.terminated) return sourceVerdict::terminated;
    if (row.universe != configured) return sourceVerdict::otherUniverse;
    if (row.preview) return sourceVerdict::preview;
    if (rankOf(row) < top) return sourceVerdict::lowerPriority;
    return sourceVerdict::drive;
}

}  // namespace

sourceVerdict sourceStatus(const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at) {
    return statusAt(row, configured, topPriority(table, configured, at));
}

int sourcesAtTop(const sourceTable& table, std::int64_t configured, instant at) {
    const int top = topPriority(table, configured, at);
    int n = 0;
    for (const dmxSource& row : table.rows) {
        if (liveSource(row, at) && statusAt(row, configured, top) == sourceVerdict::drive) ++n;
    }
    return n;
}

mergedLevels mergeSources(const sourceTable& table, std::int64_t configured, std::int64_t address, mergeRule rule,
                          instant at) {
    mergedLevels m;
    const int top = topPriority(table, configured, at);
    // For the last-change rule: the change count behind each channel's value so far.
    std::array<std::uint64_t, 8> latest{};
    for (const dmxSource& row : table.rows) {
        if (!liveSource(row, at) || statusAt(row, configured, top) != sourceVerdict::drive) continue;
        ++m.sources;
        if (row.levelsAddress != address) continue;  // nothing of this source at this address yet
        for (std::size_t i = 0; i < m.values.size(); ++i) {
            const auto bit = static_cast<std::uint8_t>(1u << i);
            if ((row.levelsCarried & bit) == 0) continue;
            const bool first = (m.carried & bit) == 0;
            const bool wins = rule == mergeRule::htp ? row.levels[i] > m.values[i] : row.levelsChanged[i] > latest[i];
            if (first || wins) {
                m.values[i] = row.levels[i];
                latest[i] = row.levelsChanged[i];
            }
            m.carried |= bit;
        }
    }
    return m;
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

std::int64_t packetsPerSecond(const dmxSource& row, instant at) {
    if (row.windowStart == never) return 0;
    const auto since = at - row.windowStart;
    if (since >= 2 * rateWindow) return 0;
    if (since >= rateWindow) return row.windowPackets;
    return row.previousWindowPackets;
}
