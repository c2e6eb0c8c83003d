#include "state/events.h"

#include <algorithm>

namespace {

// The wall-clock moment of a monotonic instant: the wall clock now, less how long ago it was.
std::int64_t wallOf(instant at) {
    const auto sinceNow = std::chrono::steady_clock::now() - at;
    const auto wall =
        std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceNow);
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
}

bridgeEvent sourceEvent(eventKind kind, const dmxSource& row, instant at) {
    bridgeEvent e;
    e.kind = kind;
    e.at = at;
    e.number = row.universe;
    e.protocol = row.protocol;
    e.priority = row.priority;
    e.sender = row.sender;
    e.name = row.name;
    return e;
}

bool drives(const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at) {
    return liveSource(row, at) && sourceStatus(table, row, configured, at) == sourceVerdict::drive;
}

}  // namespace

void addEvent(eventLog& log, bridgeEvent e) {
    e.wallMs = wallOf(e.at);
    const std::size_t held = heldEvents(log);
    // From the newest back, the events later than e move up one slot (the oldest falls out of a full
    // ring); e takes the place behind them.
    std::size_t slot = log.next;
    std::size_t moved = 0;
    while (moved < held) {
        const std::size_t before = (slot + eventCapacity - 1) % eventCapacity;
        if (log.ring[before].at <= e.at) break;
        if (moved + 1 == eventCapacity) break;  // e is older than all the ring keeps but one: it stays
        log.ring[slot] = log.ring[before];
        slot = before;
        ++moved;
    }
    log.ring[slot] = e;
    log.next = (log.next + 1) % eventCapacity;
    ++log.count;
}

void sweepSources(eventLog& log, const sourceTable& table, std::int64_t configured, instant lastIn,
                  std::int64_t lastInUniverse, instant at) {
    // Those that stopped first, so that a takeover reads "stopped, then began" when both fall together.
    instant due = at + sourceLossTime;
    // A source found driving when others stopped began at the moment they stopped (a backup drives
    // from the moment the main desk is lost), whether a packet or the passing time showed it first.
    instant stops = never;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const dmxSource& row = table.rows[i];
        if (log.announced[i] == never) continue;
        if (!row.used || row.firstSeen != log.announced[i]) {
            // Reused by another source before a sweep saw this one go: it had gone by now at the latest.
            log.announced[i] = never;
            bridgeEvent e;
            e.kind = eventKind::sourceStopped;
            e.at = row.used ? row.firstSeen : at;
            addEvent(log, e);
            continue;
        }
        if (drives(table, row, configured, at)) {
            due = std::min(due, row.lastSeen + sourceLossTime);
            continue;
        }
        bridgeEvent e = sourceEvent(eventKind::sourceStopped, row, at);
        if (row.terminated) {
            e.reason = stopReason::terminated;
            e.at = row.lastSeen;
        } else if (!liveSource(row, at)) {
            e.reason = stopReason::silent;
            e.at = row.lastSeen + sourceLossTime;
        } else if (row.universe != configured) {
            e.reason = stopReason::elsewhere;
        } else {
            e.reason = stopReason::outranked;
        }
        log.announced[i] = never;
        stops = std::max(stops, e.at);
        addEvent(log, e);
    }
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const dmxSource& row = table.rows[i];
        if (log.announced[i] != never || !drives(table, row, configured, at)) continue;
        log.announced[i] = row.firstSeen;
        due = std::min(due, row.lastSeen + sourceLossTime);
        const instant began = stops == never ? row.lastSeen : std::max(stops, row.firstSeen);
        addEvent(log, sourceEvent(eventKind::sourceBegan, row, began));
    }
    log.sweepDue = due;

    if (!log.deskSilent && lastIn != never && lastInUniverse == configured && at - lastIn >= deskLossTime) {
        log.deskSilent = true;
        bridgeEvent e;
        e.kind = eventKind::deskSilent;
        e.at = lastIn + deskLossTime;
        e.number = configured;
        addEvent(log, e);
    }
}

void noteDriving(eventLog& log, const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at) {
    if (log.deskSilent) {
        log.deskSilent = false;
        bridgeEvent e;
        e.kind = eventKind::deskBack;
        e.at = at;
        e.number = configured;
        addEvent(log, e);
    }
    const auto i = static_cast<std::size_t>(&row - table.rows.data());
    if (i < log.announced.size() && log.announced[i] == row.firstSeen && at < log.sweepDue) return;
    sweepSources(log, table, configured, at, configured, at);
}

void noteUplink(eventLog& log, bool responded, std::int64_t status, instant at) {
    bridgeEvent e;
    e.at = at;
    if (responded && status < 400) {
        if (log.uplink == uplinkMood::ok) return;
        e.kind = log.frameTaken ? eventKind::recovered : eventKind::firstFrame;
        log.uplink = uplinkMood::ok;
        log.frameTaken = true;
    } else if (responded) {
        if (log.uplink == uplinkMood::refused && log.refusedStatus == status) return;
        e.kind = eventKind::refused;
        e.number = status;
        log.uplink = uplinkMood::refused;
        log.refusedStatus = status;
    } else {
        if (log.uplink == uplinkMood::unreachable) return;
        e.kind = eventKind::unreachable;
        log.uplink = uplinkMood::unreachable;
    }
    addEvent(log, e);
}
