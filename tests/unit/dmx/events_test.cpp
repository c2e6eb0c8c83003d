// The journal's ring and its watch over the source table: bounds, the order of computed times, and
// the takeover of a backup desk said with the times it happened, whoever sweeps.
#include "state/events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dmx/sources.h"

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

dmxData sacn(std::uint8_t id, std::uint8_t priority, std::uint8_t sequence) {
    dmxData d;
    d.protocol = dmxProtocol::sacn;
    d.universe = 1;
    d.cid[0] = id;
    d.sender = 0x0A000000u + id;
    d.priority = priority;
    d.sequence = sequence;
    return d;
}

struct said {
    eventKind kind;
    std::uint8_t priority;
    std::chrono::milliseconds at;
    bool operator==(const said&) const = default;
};

std::vector<said> sources(const eventLog& log) {
    std::vector<said> out;
    forEachEvent(log, [&](const bridgeEvent& e) {
        out.push_back({e.kind, e.priority, std::chrono::duration_cast<std::chrono::milliseconds>(e.at - t0)});
    });
    return out;
}

// A main desk at 150 and a backup at 100, both sending every 100 ms; the main one falls silent after
// 1 s. What the packets drive and the sweeps of the other tasks (the uplink's second, a poll) may
// come in any mix: the journal says the same either way.
TEST(sweepSources, aBackupTakingOverIsSaidWithTheTimesItHappened) {
    // The backup's packets fall 30 ms after the main desk's; a sweep 10 ms after each tenth of a
    // second may see the main desk gone before the backup's next packet does.
    for (const std::chrono::milliseconds sweepEvery : {0ms, 100ms, 300ms, 1000ms}) {
        auto table = std::make_unique<sourceTable>();
        auto log = std::make_unique<eventLog>();
        instant lastIn = never;
        std::chrono::milliseconds nextSweep = sweepEvery;
        for (std::chrono::milliseconds t = 0ms; t <= 6000ms; t += 100ms) {
            const auto seq = static_cast<std::uint8_t>(t.count() / 100);
            const auto take = [&](const dmxData& d, instant when) {
                if (admitSource(*table, d, 1, 1, when) != sourceVerdict::drive) return;
                lastIn = when;
                noteDriving(*log, *table, *findSource(*table, d), 1, when);
            };
            if (t <= 1000ms) take(sacn(1, 150, seq), t0 + t);
            if (sweepEvery > 0ms && t >= nextSweep) {
                sweepSources(*log, *table, 1, lastIn, 1, t0 + t + 10ms);
                nextSweep += sweepEvery;
            }
            take(sacn(2, 100, seq), t0 + t + 30ms);
        }
        const std::vector<said> want = {
            {eventKind::sourceBegan, 150, 0ms},
            {eventKind::sourceStopped, 150, 3500ms},  // its last packet plus the loss time
            {eventKind::sourceBegan, 100, 3500ms},
        };
        EXPECT_EQ(sources(*log), want) << "sweeps every " << sweepEvery.count() << " ms";
        EXPECT_FALSE(log->deskSilent);
    }
}

TEST(sweepSources, theDeskSilentAtItsLastPacketPlusTheLossTimeThenBack) {
    auto table = std::make_unique<sourceTable>();
    auto log = std::make_unique<eventLog>();
    const dmxData d = sacn(1, 100, 0);
    ASSERT_EQ(admitSource(*table, d, 1, 1, t0), sourceVerdict::drive);
    noteDriving(*log, *table, *findSource(*table, d), 1, t0);
    sweepSources(*log, *table, 1, t0, 1, t0 + 4900ms);
    EXPECT_FALSE(log->deskSilent);
    sweepSources(*log, *table, 1, t0, 1, t0 + 9000ms);   // noticed late
    sweepSources(*log, *table, 1, t0, 1, t0 + 10000ms);  // said once
    ASSERT_TRUE(log->deskSilent);
    const dmxData again = sacn(1, 100, 1);
    ASSERT_EQ(admitSource(*table, again, 1, 1, t0 + 12000ms), sourceVerdict::drive);
    noteDriving(*log, *table, *findSource(*table, again), 1, t0 + 12000ms);
    std::vector<std::pair<eventKind, std::chrono::milliseconds>> got;
    forEachEvent(*log, [&](const bridgeEvent& e) {
        got.emplace_back(e.kind, std::chrono::duration_cast<std::chrono::milliseconds>(e.at - t0));
    });
    const std::vector<std::pair<eventKind, std::chrono::milliseconds>> want = {
        {eventKind::sourceBegan, 0ms},  {eventKind::sourceStopped, 2500ms}, {eventKind::deskSilent, 5000ms},
        {eventKind::deskBack, 12000ms}, {eventKind::sourceBegan, 12000ms},
    };
    EXPECT_EQ(got, want);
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
