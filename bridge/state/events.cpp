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

heardSource heardOf(const dmxSource& row) {
    heardSource h;
    h.protocol = row.protocol;
    h.priority = row.priority;
    h.sender = row.sender;
    h.universe = row.universe;
    h.cid = row.cid;
    h.name = row.name;
    h.firstSeen = row.firstSeen;
    h.lastSeen = row.lastSeen;
    return h;
}

bool sourceKind(eventKind k) {
    switch (k) {
    case eventKind::sourceBegan:
    case eventKind::sourceStopped:
    case eventKind::sourceBack:
    case eventKind::takeover:
    case eventKind::sourceFlaps:
    case eventKind::sourceBurst: return true;
    default: return false;
    }
}

void removeEvent(eventLog& log, std::size_t i) {
    log.list.erase(log.list.begin() + static_cast<std::ptrdiff_t>(i));
    ++log.revision;
}

// An event folded into another one: it is not counted as one of its own.
void foldAway(eventLog& log, std::size_t i) {
    removeEvent(log, i);
    --log.count;
}

// Why a row that drove no longer does, and when that happened.
stopReason reasonOf(sourceVerdict v) {
    switch (v) {
    case sourceVerdict::ended: return stopReason::ended;
    case sourceVerdict::otherNetwork: return stopReason::network;
    case sourceVerdict::otherUniverse: return stopReason::universe;
    case sourceVerdict::preview: return stopReason::preview;
    case sourceVerdict::outranked: return stopReason::outranked;
    default: return stopReason::silent;
    }
}

instant stoppedAt(const heardSource& h, instant at) {
    if (h.reason == stopReason::ended) return h.lastSeen;
    if (h.reason == stopReason::silent) return std::min(at, h.lastSeen + lossTime(h.protocol));
    return at;
}

bool wentAway(stopReason r) { return r == stopReason::silent || r == stopReason::ended; }

// The latest held event within flapWindow before `at` that says `who` went away, came back or
// flaps; held otherwise.
std::size_t lastGoneOrBack(const eventLog& log, const heardSource& who, instant at) {
    for (std::size_t i = log.list.size(); i-- > 0;) {
        const bridgeEvent& e = log.list[i];
        if (e.at < at - flapWindow) break;
        const bool about = (e.kind == eventKind::sourceStopped && wentAway(e.source.reason)) ||
                           e.kind == eventKind::sourceBack || e.kind == eventKind::sourceFlaps;
        if (about && sameSender(e.source, who)) return i;
        if (e.kind != eventKind::takeover) continue;
        for (std::size_t k = 0; k < e.stoppedCount; ++k)
            if (wentAway(e.stopped[k].reason) && sameSender(e.stopped[k], who)) return i;
    }
    return log.list.size();
}

// A source back after it went away: the second return within flapWindow folds its stops and
// returns there into one sourceFlaps line with the count of its returns.
void addBack(eventLog& log, bridgeEvent e) {
    std::int64_t returns = 1;
    instant since = e.at;
    bool folds = false;
    for (std::size_t i = log.list.size(); i-- > 0;) {
        const bridgeEvent& x = log.list[i];
        if (x.at < e.at - flapWindow) break;
        if (x.kind == eventKind::sourceBack || x.kind == eventKind::sourceFlaps) {
            if (sameSender(x.source, e.source)) folds = true;
        }
    }
    if (!folds) {
        addEvent(log, e);
        return;
    }
    for (std::size_t i = log.list.size(); i-- > 0;) {
        const bridgeEvent& x = log.list[i];
        if (x.at < e.at - flapWindow) break;
        if (!sameSender(x.source, e.source)) continue;
        if (x.kind == eventKind::sourceBack) {
            ++returns;
        } else if (x.kind == eventKind::sourceFlaps) {
            returns += x.repeats;
            since = std::min(since, x.since);
        } else if (x.kind == eventKind::sourceStopped && wentAway(x.source.reason)) {
            since = std::min(since, x.at);
        } else {
            continue;
        }
        foldAway(log, i);
    }
    e.kind = eventKind::sourceFlaps;
    e.repeats = returns;
    e.since = since;
    addEvent(log, e);
}

// A source that drove less than briefDrive and went: its sourceBegan and its stop become one
// sourceBurst line, which counts every such source within flapWindow. True when it was folded.
bool foldBrief(eventLog& log, const bridgeEvent& stop) {
    const heardSource& who = stop.source;
    if (!wentAway(who.reason) || who.firstSeen == never || who.lastSeen - who.firstSeen >= briefDrive) return false;
    std::size_t began = log.list.size();
    for (std::size_t i = log.list.size(); i-- > 0;) {
        const bridgeEvent& x = log.list[i];
        if (x.at < who.firstSeen) break;
        if (x.kind == eventKind::sourceBegan && sameSender(x.source, who) && x.source.firstSeen == who.firstSeen) {
            began = i;
            break;
        }
    }
    if (began == log.list.size()) return false;
    foldAway(log, began);
    bridgeEvent burst = stop;
    burst.kind = eventKind::sourceBurst;
    burst.repeats = 1;
    burst.since = who.firstSeen;
    for (std::size_t i = log.list.size(); i-- > 0;) {
        const bridgeEvent& x = log.list[i];
        if (x.at < stop.at - flapWindow) break;
        if (x.kind != eventKind::sourceBurst) continue;
        burst.repeats += x.repeats;
        burst.since = std::min(burst.since, x.since);
        foldAway(log, i);
        break;
    }
    addEvent(log, burst);
    return true;
}

void addStop(eventLog& log, const bridgeEvent& e) {
    if (foldBrief(log, e)) return;
    addEvent(log, e);
}

void name(bridgeEvent& e, rowSet set, const sourceTable& table, const sourceView& view, bool driving) {
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if ((set & (rowSet{1} << i)) == 0) continue;
        heardSource h = heardOf(table.rows[i]);
        if (!driving) h.reason = reasonOf(view.verdicts[i]);
        auto& list = driving ? e.driving : e.stopped;
        auto& n = driving ? e.drivingCount : e.stoppedCount;
        if (n < list.size()) {
            list[n++] = h;
        } else {
            ++(driving ? e.drivingMore : e.stoppedMore);
        }
    }
}

}  // namespace

const char* stopReasonName(stopReason r) {
    switch (r) {
    case stopReason::none: return "none";
    case stopReason::ended: return "ended";
    case stopReason::silent: return "silent";
    case stopReason::outranked: return "outranked";
    case stopReason::preview: return "preview";
    case stopReason::network: return "network";
    case stopReason::universe: return "universe";
    }
    return "";
}

bool sameSender(const heardSource& a, const heardSource& b) {
    if (a.protocol != b.protocol || a.universe != b.universe || a.sender != b.sender) return false;
    return a.protocol != dmxProtocol::sacn || a.cid == b.cid;
}

std::size_t eventToDrop(const eventLog& log) {
    std::size_t lastTakeover = log.list.size();
    for (std::size_t i = log.list.size(); i-- > 0;) {
        if (log.list[i].kind == eventKind::takeover) {
            lastTakeover = i;
            break;
        }
    }
    for (std::size_t i = 0; i < log.list.size(); ++i) {
        if (sourceKind(log.list[i].kind) && i != lastTakeover) return i;
    }
    return 0;
}

void addEvent(eventLog& log, bridgeEvent e) {
    e.wallMs = wallOf(e.at);
    // From the newest back, the events later than e move up one slot; e takes the place behind them.
    std::size_t slot = log.list.size();
    while (slot > 0 && log.list[slot - 1].at > e.at) --slot;
    log.list.insert(log.list.begin() + static_cast<std::ptrdiff_t>(slot), e);
    ++log.count;
    ++log.revision;
    if (log.list.size() > eventCapacity) removeEvent(log, eventToDrop(log));
}

void watchSources(eventLog& log, const sourceTable& table, const sourceView& view, instant lastDmx,
                  const silenceRule& silence, instant at) {
    const rowSet now = view.drivingSet;
    rowSet stopped = 0, began = 0;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const rowSet bit = rowSet{1} << i;
        const bool told = (log.toldSet & bit) != 0;
        const bool same = told && table.rows[i].stream == log.told[i].stream;
        if (told && (!same || (now & bit) == 0)) stopped |= bit;
        if ((now & bit) != 0 && !same) began |= bit;
    }
    if (stopped != 0 || began != 0) {
        // Those that stopped, as heard: a row reused before this watch saw its stream go (it had
        // gone silent) is told from what the journal kept of it.
        bridgeEvent stops;
        instant stopsAt = never;
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const rowSet bit = rowSet{1} << i;
            if ((stopped & bit) == 0) continue;
            heardSource h = log.told[i].heard;
            if (table.rows[i].stream == log.told[i].stream) {
                h = heardOf(table.rows[i]);
                h.reason = reasonOf(view.verdicts[i]);
            } else {
                h.reason = stopReason::silent;
            }
            stopsAt = std::max(stopsAt, stoppedAt(h, at));
            if (stops.stoppedCount < stops.stopped.size()) {
                stops.stopped[stops.stoppedCount++] = h;
            } else {
                ++stops.stoppedMore;
            }
        }
        bridgeEvent e;
        name(e, now, table, view, true);
        if (stopped != 0 && began != 0 && now != 0 && log.toldSet != 0) {
            // One event for the change of hands: who drives now, who stopped and why.
            e.kind = eventKind::takeover;
            e.stopped = stops.stopped;
            e.stoppedCount = stops.stoppedCount;
            e.stoppedMore = stops.stoppedMore;
            for (std::size_t i = 0; i < table.rows.size(); ++i) {
                if ((began & (rowSet{1} << i)) == 0) continue;
                e.source = heardOf(table.rows[i]);
                break;
            }
            e.returning = lastGoneOrBack(log, e.source, at) != log.list.size();
            e.at = std::max(stopsAt, e.source.firstSeen);
            addEvent(log, e);
        } else {
            for (std::size_t k = 0; k < stops.stoppedCount; ++k) {
                bridgeEvent s = e;
                s.kind = eventKind::sourceStopped;
                s.source = stops.stopped[k];
                s.at = stoppedAt(s.source, at);
                addStop(log, s);
            }
            if (began != 0) {
                std::size_t first = 0;
                int newcomers = 0;
                for (std::size_t i = 0; i < table.rows.size(); ++i) {
                    if ((began & (rowSet{1} << i)) == 0) continue;
                    if (newcomers++ == 0) first = i;
                }
                e.source = heardOf(table.rows[first]);
                e.at = stopsAt == never ? at : std::max(stopsAt, e.source.firstSeen);
                if (newcomers == 1 && lastGoneOrBack(log, e.source, at) != log.list.size()) {
                    e.kind = eventKind::sourceBack;
                    addBack(log, e);
                } else {
                    e.kind = eventKind::sourceBegan;
                    addEvent(log, e);
                }
            }
        }
        log.toldSet = now;
    }
    // What the journal keeps of each driver, as of now: a row reused before the next watch saw its
    // source go is told from it.
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if ((now & (rowSet{1} << i)) != 0) log.told[i] = {table.rows[i].stream, heardOf(table.rows[i])};
    }
    // The next moment the passing of time can change the set: the first driver's loss.
    instant due = at + sacnLossTime;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if ((now & (rowSet{1} << i)) == 0) continue;
        due = std::min(due, table.rows[i].lastSeen + lossTime(table.rows[i].protocol));
    }
    log.sweepDue = due;

    if (!log.deskSilent && deskLost(lastDmx, at)) {
        log.deskSilent = true;
        bridgeEvent e;
        e.kind = eventKind::deskSilent;
        e.at = lastDmx + deskLossTime;
        e.silence = silence;
        addEvent(log, e);
    }
}

void noteDmx(eventLog& log, instant at) {
    if (!log.deskSilent) return;
    log.deskSilent = false;
    bridgeEvent e;
    e.kind = eventKind::deskBack;
    e.at = at;
    addEvent(log, e);
}

void noteUplink(eventLog& log, bool responded, std::int64_t status, instant at) {
    bridgeEvent e;
    e.at = at;
    if (responded && status < 400) {
        if (log.uplink == uplinkMood::ok) return;
        e.kind = log.frameAccepted ? eventKind::recovered : eventKind::firstFrame;
        log.uplink = uplinkMood::ok;
        log.frameAccepted = true;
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
