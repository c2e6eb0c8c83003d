// The journal's ring and its watch over the source table: bounds, the order of computed times, and
// the takeover of a backup desk said with the times it happened, whoever sweeps.
#include "state/events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/sources.h"

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

bridgeEvent at(std::chrono::milliseconds ms, std::int64_t n = 0) {
    bridgeEvent e;
    e.kind = eventKind::refused;
    e.at = t0 + ms;
    e.number = n;
    return e;
}

std::vector<std::int64_t> numbers(const eventLog& log) {
    std::vector<std::int64_t> out;
    forEachEvent(log, [&](const bridgeEvent& e) { out.push_back(e.number); });
    return out;
}

TEST(addEvent, keepsTheLatestInTheOrderOfTheirTimes) {
    auto log = std::make_unique<eventLog>();
    addEvent(*log, at(20ms, 2));
    addEvent(*log, at(10ms, 1));  // noticed late: goes before
    addEvent(*log, at(20ms, 3));  // same time: after
    EXPECT_EQ(numbers(*log), (std::vector<std::int64_t>{1, 2, 3}));

    for (std::int64_t i = 4; i <= 130; ++i) addEvent(*log, at(std::chrono::milliseconds(20 + i), i));
    addEvent(*log, at(100ms, 999));  // noticed late, inside what the ring keeps
    const auto n = numbers(*log);
    ASSERT_EQ(n.size(), eventCapacity);
    EXPECT_EQ(log->count, 131);
    EXPECT_EQ(n.front(), 32);
    EXPECT_EQ(n[(100 - 20 - 32) + 1], 999) << "between the events of 99 ms and 101 ms";
    EXPECT_EQ(n.back(), 130);
}

// An E1.31 source of universe 1: `id` is its CID's first byte and its address's last; its name is
// "Desk <id>".
struct desk {
    std::uint8_t id = 1;
    std::uint8_t priority = 100;
    std::array<std::uint8_t, 64> name{};
    std::uint8_t sequence = 0;

    desk(std::uint8_t i, std::uint8_t p) : id(i), priority(p) {
        const std::string n = "Desk " + std::to_string(i);
        std::copy(n.begin(), n.end(), name.begin());
    }
    dmxData packet(std::uint8_t options = 0) {
        dmxData d;
        d.protocol = dmxProtocol::sacn;
        d.universe = 1;
        d.cid[0] = id;
        d.sender = 0x0A000000u + id;
        d.priority = priority;
        d.sequence = sequence++;
        d.options = options;
        d.name = name;
        return d;
    }
};

// The DMX path and the sweeps of the other tasks, over one table and one journal, as the bridge
// runs them (onDMX, sweepEvents), with the configured universe 1.
struct bridgeRun {
    std::unique_ptr<sourceTable> table = std::make_unique<sourceTable>();
    std::unique_ptr<eventLog> log = std::make_unique<eventLog>();
    instant lastDmx = never;

    sourceView view(instant at) const { return viewSources(*table, {1, 1, mergeRule::htp, {}}, at); }
    void take(const dmxData& d, instant at) {
        const sourcePlace place = placeSource(*table, d, 1, at);
        if (place.replaces && (log->toldSet & (rowSet{1} << (place.row - table->rows.data()))) != 0) sweep(at);
        if (admitPacket(*table, place, d, 1, 1, at) == admission::untracked) return;
        lastDmx = at;
        noteDmx(*log, at);
        sweep(at);
    }
    void sweep(instant at) { watchSources(*log, *table, view(at), lastDmx, {}, at); }
};

std::string who(const heardSource& h) { return fieldText(h.name).empty() ? "?" : std::string(fieldText(h.name)); }

// The journal as lines: kind, the source it is about (with its reason when it stopped), those that
// drive after it, and the time (ms from t0).
std::vector<std::string> lines(const eventLog& log) {
    std::vector<std::string> out;
    forEachEvent(log, [&](const bridgeEvent& e) {
        std::string l;
        switch (e.kind) {
        case eventKind::sourceBegan: l = "began " + who(e.source); break;
        case eventKind::sourceStopped: l = "stopped " + who(e.source) + " " + stopReasonName(e.source.reason); break;
        case eventKind::sourceBack: l = "back " + who(e.source); break;
        case eventKind::takeover:
            l = std::string(e.returning ? "takeover (back) " : "takeover ") + who(e.source) + " from";
            for (std::size_t i = 0; i < e.stoppedCount; ++i)
                l += " " + who(e.stopped[i]) + " " + stopReasonName(e.stopped[i].reason);
            break;
        case eventKind::sourceFlaps: l = "flaps " + who(e.source) + " x" + std::to_string(e.repeats); break;
        case eventKind::sourceBurst: l = "burst x" + std::to_string(e.repeats) + " last " + who(e.source); break;
        case eventKind::deskSilent: l = "desk lost"; break;
        case eventKind::deskBack: l = "desk back"; break;
        case eventKind::settingsChanged: l = "settings"; break;
        default: l = "other"; break;
        }
        if (e.kind == eventKind::sourceBegan || e.kind == eventKind::takeover) {
            l += " driving";
            for (std::size_t i = 0; i < e.drivingCount; ++i) l += " " + who(e.driving[i]);
        }
        l += " @" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(e.at - t0).count());
        out.push_back(l);
    });
    return out;
}

// A main desk at 150 and a backup at 100, both sending every 100 ms; the main one falls silent after
// 1 s. What the packets drive and the sweeps of the other tasks (the uplink's second, a poll) may
// come in any mix: the journal says the same, one takeover at the moment it happened.
TEST(watchSources, aBackupTakingOverIsOneEventAtTheMomentItHappened) {
    for (const std::chrono::milliseconds sweepEvery : {0ms, 100ms, 300ms, 1000ms}) {
        bridgeRun run;
        desk main(1, 150), backup(2, 100);
        std::chrono::milliseconds nextSweep = sweepEvery;
        for (std::chrono::milliseconds t = 0ms; t <= 6000ms; t += 100ms) {
            if (t <= 1000ms) run.take(main.packet(), t0 + t);
            if (sweepEvery > 0ms && t >= nextSweep) {
                run.sweep(t0 + t + 10ms);
                nextSweep += sweepEvery;
            }
            run.take(backup.packet(), t0 + t + 30ms);
        }
        const std::vector<std::string> want = {
            "began Desk 1 driving Desk 1 @0",
            "takeover Desk 2 from Desk 1 silent driving Desk 2 @3500",  // its last packet plus the loss time
        };
        EXPECT_EQ(lines(*run.log), want) << "sweeps every " << sweepEvery.count() << " ms";
    }
}

// A desk's packets every 100 ms from `from` to `to` (ms from t0).
void stream(bridgeRun& r, desk& d, int from, int to) {
    for (int ms = from; ms <= to; ms += 100) r.take(d.packet(), t0 + std::chrono::milliseconds(ms));
}

// Each case: what two desks send, and the journal it must give.
TEST(watchSources, whatHappenedIsSaidOnceWithItsSubjectAndReason) {
    const struct {
        const char* what;
        std::uint8_t priorityA, priorityB;
        std::function<void(bridgeRun&, desk&, desk&)> show;
        std::vector<std::string> want;
    } cases[] = {
        {"two desks at one priority, merged: both named; one ends its stream (three end packets)",
         100,
         100,
         [](bridgeRun& r, desk& a, desk& b) {
             for (int k = 0; k < 20; ++k) {
                 r.take(a.packet(), t0 + k * 100ms);
                 r.take(b.packet(), t0 + k * 100ms + 10ms);
             }
             for (int k = 0; k < 3; ++k) r.take(a.packet(e131Terminated), t0 + 2000ms + k * 10ms);
             r.take(b.packet(), t0 + 2100ms);
         },
         {"began Desk 1 driving Desk 1 @0", "began Desk 2 driving Desk 1 Desk 2 @10", "stopped Desk 1 ended @2000"}},
        {"a desk back after silence is back, not a takeover",
         100,
         100,
         [](bridgeRun& r, desk& a, desk&) {
             stream(r, a, 0, 1400);
             r.sweep(t0 + 5000ms);
             stream(r, a, 6000, 7000);
         },
         {"began Desk 1 driving Desk 1 @0", "stopped Desk 1 silent @3900", "back Desk 1 @6000"}},
        {"the main desk back above the backup: a takeover by a desk that had gone",
         150,
         100,
         [](bridgeRun& r, desk& a, desk& b) {
             stream(r, a, 0, 1400);
             stream(r, b, 2000, 5900);
             stream(r, a, 6000, 7000);
         },
         {"began Desk 1 driving Desk 1 @0", "takeover Desk 2 from Desk 1 silent driving Desk 2 @3900",
          "takeover (back) Desk 1 from Desk 2 outranked driving Desk 1 @6000"}},
        {"a row reused by another source before a sweep saw its own go: named as it was heard",
         100,
         100,
         [](bridgeRun& r, desk& a, desk&) {
             stream(r, a, 0, 1400);
             // Sources of another universe fill the table while no sweep runs; one takes the desk's row.
             for (std::uint8_t k = 0; k < sourceCapacity; ++k) {
                 desk other(static_cast<std::uint8_t>(100 + k), 100);
                 dmxData d = other.packet();
                 d.universe = 2;
                 admitSource(*r.table, d, 1, 1, t0 + 4500ms);
             }
             ASSERT_NE(r.table->rows[0].cid[0], 1);
             r.sweep(t0 + 4600ms);
         },
         {"began Desk 1 driving Desk 1 @0", "stopped Desk 1 silent @3900"}},
    };
    for (const auto& c : cases) {
        bridgeRun run;
        desk a(1, c.priorityA), b(2, c.priorityB);
        c.show(run, a, b);
        EXPECT_EQ(lines(*run.log), c.want) << c.what;
    }
}

// A desk that falls silent and comes back twelve times is one line with its count, and sixty
// made-up sources that each drive for one packet are one line with their number: the settings
// change before them keeps its place.
TEST(watchSources, aFlappingDeskAndABurstOfSourcesAreOneLineEach) {
    bridgeRun run;
    desk main(1, 100);
    stream(run, main, 0, 1400);
    bridgeEvent settings;
    settings.kind = eventKind::settingsChanged;
    settings.at = t0 + 1500ms;
    addEvent(*run.log, settings);
    int t = 5000;
    for (int k = 0; k < 12; ++k, t += 5000) {
        run.sweep(t0 + std::chrono::milliseconds(t - 100));  // silent since t - 1100
        stream(run, main, t, t + 1400);
    }
    std::vector<std::string> want = {"began Desk 1 driving Desk 1 @0", "settings @1500",
                                     "flaps Desk 1 x12 @" + std::to_string(t - 5000)};
    EXPECT_EQ(lines(*run.log), want);
    // Back once more as the burst begins: the same line, counted on.
    want[2] = "flaps Desk 1 x13 @" + std::to_string(t);
    for (int k = 0; k < 60; ++k, t += 30) {
        desk fake(static_cast<std::uint8_t>(10 + k), 100);
        run.take(main.packet(), t0 + std::chrono::milliseconds(t));
        run.take(fake.packet(), t0 + std::chrono::milliseconds(t + 10));
        run.take(fake.packet(e131Terminated), t0 + std::chrono::milliseconds(t + 20));
    }
    want.push_back("burst x60 last Desk 69 @" + std::to_string(t - 10));
    EXPECT_EQ(lines(*run.log), want);
    EXPECT_EQ(run.log->count, 4) << "folded events are not counted on their own";
}

// A settings change, the uplink's outcome, the desk lost and the last takeover stay while a flood
// of source events passes through the list.
TEST(eventToDrop, keepsTheAccountWhateverTheSourcesDo) {
    auto log = std::make_unique<eventLog>();
    const auto add = [&](eventKind k, std::chrono::milliseconds ms) {
        bridgeEvent e;
        e.kind = k;
        e.at = t0 + ms;
        addEvent(*log, e);
    };
    add(eventKind::settingsChanged, 0ms);
    add(eventKind::refused, 1ms);
    add(eventKind::takeover, 2ms);
    add(eventKind::deskSilent, 3ms);
    for (int k = 0; k < 300; ++k) add(eventKind::sourceBegan, std::chrono::milliseconds(10 + k));
    std::vector<eventKind> first;
    forEachEvent(*log, [&](const bridgeEvent& e) { first.push_back(e.kind); });
    ASSERT_EQ(first.size(), eventCapacity);
    EXPECT_EQ(std::vector<eventKind>(first.begin(), first.begin() + 4),
              (std::vector<eventKind>{eventKind::settingsChanged, eventKind::refused, eventKind::takeover,
                                      eventKind::deskSilent}));
    add(eventKind::takeover, 400ms);
    std::vector<eventKind> second;
    forEachEvent(*log, [&](const bridgeEvent& e) { second.push_back(e.kind); });
    EXPECT_EQ(std::count(second.begin(), second.end(), eventKind::takeover), 1) << "the latest takeover stays";
    EXPECT_EQ(second.back(), eventKind::takeover);
}

// The desk is lost only when no DMX at all has come for 5 s, dated by the last packet; a desk that
// sends another universe is not lost.
TEST(watchSources, theDeskLostWhenNoDmxAtAllThenBack) {
    bridgeRun run;
    desk a(1, 100);
    stream(run, a, 0, 1400);
    dmxData elsewhere = a.packet();
    elsewhere.universe = 2;
    run.take(elsewhere, t0 + 4000ms);
    run.sweep(t0 + 8900ms);
    EXPECT_FALSE(run.log->deskSilent) << "DMX of another universe 4.9 s ago";
    run.sweep(t0 + 12000ms);  // noticed late
    run.sweep(t0 + 13000ms);  // said once
    ASSERT_TRUE(run.log->deskSilent);
    run.take(a.packet(), t0 + 14000ms);
    const std::vector<std::string> want = {"began Desk 1 driving Desk 1 @0", "stopped Desk 1 silent @3900",
                                           "desk lost @9000", "desk back @14000", "back Desk 1 @14000"};
    EXPECT_EQ(lines(*run.log), want);
}

TEST(noteUplink, saysOnlyWhatChanges) {
    auto log = std::make_unique<eventLog>();
    const struct {
        bool responded;
        std::int64_t status;
    } outcomes[] = {{true, 403}, {true, 403}, {true, 401}, {false, 0}, {false, 0},
                    {true, 200}, {true, 204}, {false, 0},  {true, 200}};
    for (const auto& o : outcomes) noteUplink(*log, o.responded, o.status, t0);
    std::vector<std::pair<eventKind, std::int64_t>> got;
    forEachEvent(*log, [&](const bridgeEvent& e) { got.emplace_back(e.kind, e.number); });
    const std::vector<std::pair<eventKind, std::int64_t>> want = {
        {eventKind::refused, 403},  {eventKind::refused, 401},   {eventKind::unreachable, 0},
        {eventKind::firstFrame, 0}, {eventKind::unreachable, 0}, {eventKind::recovered, 0},
    };
    EXPECT_EQ(got, want);
}

}  // namespace
