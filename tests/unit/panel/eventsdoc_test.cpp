// The events document's version: the same while only its ages go on, another with each change of
// the list and when its takeover is no longer news.
#include "panel/eventsdoc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

bridgeEvent event(eventKind kind, instant at) {
    bridgeEvent e;
    e.kind = kind;
    e.at = at;
    return e;
}

// The version and the document's takeover member, at `at`.
std::string takeoverOf(const eventLog& log, instant at) {
    auto s = std::make_unique<eventsSnapshot>();
    s->log = log;
    s->at = at;
    const std::string d = eventsDocument(*s);
    return d.substr(d.rfind("\"takeover\":"));
}

TEST(eventsVersion, movesWithTheListAndTheTakeoverOnly) {
    auto log = std::make_unique<eventLog>();
    addEvent(*log, event(eventKind::started, t0));
    const std::string started = eventsVersion(*log, t0);
    EXPECT_EQ(eventsVersion(*log, t0 + 1h), started) << "only the ages go on";

    addEvent(*log, event(eventKind::takeover, t0 + 10s));
    const std::string news = eventsVersion(*log, t0 + 10s);
    EXPECT_NE(news, started);
    EXPECT_EQ(takeoverOf(*log, t0 + 10s), "\"takeover\":1}\n");
    EXPECT_EQ(eventsVersion(*log, t0 + 10s + takeoverShown), news) << "still news";
    const instant stale = t0 + 10s + takeoverShown + 1s;
    EXPECT_EQ(takeoverOf(*log, stale), "\"takeover\":null}\n");
    const std::string old = eventsVersion(*log, stale);
    EXPECT_NE(old, news) << "the takeover no longer announced";
    EXPECT_NE(old, started);

    // A full list: each event added makes one leave, the count and the list change with it.
    for (int i = 0; i < 2 * static_cast<int>(eventCapacity); ++i) {
        const std::string before = eventsVersion(*log, stale);
        addEvent(*log, event(eventKind::unreachable, stale));
        EXPECT_NE(eventsVersion(*log, stale), before) << i;
    }
    EXPECT_EQ(heldEvents(*log), eventCapacity);
}

}  // namespace
