#include "state/sources.h"

#include <algorithm>

bool liveSource(const dmxSource& row, instant at) {
    return row.used && !row.terminated && at - row.lastSeen < sourceLossTime;
}

int topPriority(const sourceTable& table, std::int64_t universe, instant at) {
    int top = -1;
    for (const dmxSource& row : table.rows) {
        if (row.protocol != dmxProtocol::sacn || row.universe != universe || row.preview) continue;
        if (!liveSource(row, at)) continue;
        top = std::max(top, static_cast<int>(row.priority));
    }
    return top;
}

sourceVerdict sourceStatus(const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at) {
    if (row.terminated) return sourceVerdict::terminated;
    if (row.universe != configured) return sourceVerdict::otherUniverse;
    if (row.protocol == dmxProtocol::artnet) return sourceVerdict::drive;
    if (row.preview) return sourceVerdict::preview;
    if (row.priority < topPriority(table, configured, at)) return sourceVerdict::lowerPriority;
    return sourceVerdict::drive;
}

int sourcesAtTop(const sourceTable& table, std::int64_t configured, instant at) {
    int n = 0;
    for (const dmxSource& row : table.rows) {
        if (liveSource(row, at) && sourceStatus(table, row, configured, at) == sourceVerdict::drive) ++n;
    }
    return n;
}

std::int64_t packetsPerSecond(const dmxSource& row, instant at) {
    if (row.windowStart == never) return 0;
    const auto since = at - row.windowStart;
    if (since >= 2 * rateWindow) return 0;
    if (since >= rateWindow) return row.windowPackets;
    return row.previousWindowPackets;
}
