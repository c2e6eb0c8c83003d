// The panel's connection table: which connection makes room for a newcomer or for one that begins
// to ask, and how a connection's requests are paced.
#include "panel/connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

// Row shapes, by what their connection did; times are relative to t0.
struct shape {
    const char* what;
    bool waiting = true;
    std::chrono::milliseconds accepted{-10000};
    std::chrono::milliseconds waitingSince{-500};
    int requests = 0;
    std::chrono::milliseconds lastRequest{-500};
    std::chrono::milliseconds lastOver{1};  // 1: never
};

connectionRow rowOf(const shape& s) {
    connectionRow r;
    r.used = true;
    r.waiting = s.waiting;
    r.accepted = t0 + s.accepted;
    r.waitingSince = t0 + s.waitingSince;
    r.requests = s.requests;
    if (s.requests > 0) r.lastRequest = t0 + s.lastRequest;
    if (s.lastOver.count() != 1) r.lastOver = t0 + s.lastOver;
    r.budget = {requestBurst, t0};
    return r;
}

// Rows of the given shapes, then `fill` more copies of `filler` (to bring a kind to its capacity).
connectionTable tableOf(const std::vector<shape>& shapes, std::size_t fill = 0, shape filler = {}) {
    connectionTable t{};
    std::size_t i = 0;
    for (const shape& s : shapes) t[i++] = rowOf(s);
    for (std::size_t k = 0; k < fill; ++k) t[i++] = rowOf(filler);
    return t;
}

// Polls like the page: a request half a second ago, accepted long ago.
const shape page{"page", true, -60000ms, -500ms, 60, -500ms};

TEST(conductOf, table) {
    const struct {
        shape s;
        conduct want;
    } cases[] = {
        {{"no whole request yet", true, -100ms, -100ms, 0}, conduct::silent},
        {page, conduct::pageLike},
        {{"went beyond its budget a second ago", true, -60000ms, -50ms, 500, -50ms, -1000ms}, conduct::unlike},
        {{"went beyond its budget 2 s ago", true, -60000ms, -500ms, 500, -500ms, -2000ms}, conduct::pageLike},
        {{"asked nothing for 3 s", true, -60000ms, -3000ms, 5, -3000ms}, conduct::unlike},
        {{"asked 2.9 s ago", true, -60000ms, -2900ms, 5, -2900ms}, conduct::pageLike},
        {{"accepted 2 s ago", true, -2000ms, -500ms, 2, -500ms}, conduct::young},
    };
    for (const auto& c : cases) EXPECT_EQ(conductOf(rowOf(c.s), t0), c.want) << c.s.what;
}

TEST(roomForNewcomer, table) {
    const shape silentOld{"silent, 2 s", true, -2000ms, -2000ms, 0};
    const shape silentNew{"silent, 0.1 s", true, -100ms, -100ms, 0};
    const struct {
        const char* name;
        connectionTable rows;
        room want;
    } cases[] = {
        {"empty: the first row", tableOf({}), {0, false}},
        {"a free row while silent places remain", tableOf({page, silentOld}), {2, false}},
        {"silent places full: the silent one that has waited longest",
         tableOf({silentNew, page, silentOld}, silentCapacity - 2, silentNew),
         {2, true}},
        {"the asking places full leave the silent ones their own",
         tableOf({}, askingCapacity, page),
         {static_cast<int>(askingCapacity), false}},
    };
    for (const auto& c : cases) {
        const room got = roomForNewcomer(c.rows);
        EXPECT_EQ(got.row, c.want.row) << c.name;
        EXPECT_EQ(got.evict, c.want.evict) << c.name;
    }
}

TEST(roomForRequest, table) {
    // Row 0 is the connection whose first request just arrived.
    const shape first{"first request", false, -5ms, -5ms, 0};
    const shape poller{"polls 10 times a second", true, -60000ms, -50ms, 600, -50ms, -50ms};
    const shape idle{"idle 10 s", true, -60000ms, -10000ms, 3, -10000ms};
    const shape youngOne{"accepted 1 s ago", true, -1000ms, -100ms, 3, -100ms};
    const shape busy{"a handler runs", false, -60000ms, -10ms, 60, -10ms};
    const shape olderPage{"page, waiting 0.9 s", true, -60000ms, -900ms, 60, -900ms};
    const std::size_t rest = askingCapacity - 2;
    const struct {
        const char* name;
        connectionTable rows;
        int want;
    } cases[] = {
        {"room left: nobody", tableOf({first, page, poller}), -1},
        {"a fast poller before the page", tableOf({first, page, poller}, rest, page), 2},
        {"an idle one before the page", tableOf({first, page, idle}, rest, page), 2},
        {"the young before the page", tableOf({first, page, youngOne}, rest, page), 2},
        {"the fast poller before the young", tableOf({first, youngOne, poller}, rest, page), 2},
        {"among those like the page, the one that has waited longest", tableOf({first, page, olderPage}, rest, page),
         2},
        {"a busy one never", tableOf({first, busy, page}, rest, busy), 2},
        {"all busy: none, the newcomer goes", tableOf({first, busy}, askingCapacity - 1, busy), -2},
        {"silent ones do not count", tableOf({first, page}, silentCapacity - 1, {"silent", true, -100ms, -100ms, 0}),
         -1},
    };
    for (const auto& c : cases) EXPECT_EQ(roomForRequest(c.rows, 0, t0), c.want) << c.name;
}

TEST(requestTurn, table) {
    // Request times of row 0, accepted at t0, beside another row, and the turn of each. Within the
    // budget a request goes now; beyond it, it takes nothing (the budget refills as if it had not
    // been asked) and gives way only while another row is within its own budget.
    using ms = std::chrono::milliseconds;
    const auto N = turn::now;
    const auto G = turn::givesWay;
    enum class beside { nobody, thePage, flooder };
    const struct {
        const char* name;
        beside other;
        std::vector<ms> at;
        std::vector<turn> want;
        conduct after;  // its conduct 500 ms after the last request
    } cases[] = {
        {"the page: a request a second, two at load",
         beside::thePage,
         {0ms, 10ms, 1000ms, 2000ms, 3000ms, 4000ms},
         {N, N, N, N, N, N},
         conduct::pageLike},
        {"a burst alone: nobody to give way to",
         beside::nobody,
         {0ms, 0ms, 0ms, 0ms, 0ms},
         {N, N, N, N, N},
         conduct::unlike},
        {"a burst beside the page: firstRequests, then it gives way",
         beside::thePage,
         {0ms, 0ms, 0ms, 0ms, 0ms},
         {N, N, G, G, G},
         conduct::unlike},
        {"a burst beside a flooder beyond its own budget: neither gives way",
         beside::flooder,
         {0ms, 0ms, 0ms, 0ms, 0ms},
         {N, N, N, N, N},
         conduct::unlike},
        {"1,000 a second beside the page: requestRate's share now, the rest give way",
         beside::thePage,
         {0ms, 1ms, 2ms, 3ms, 334ms, 335ms, 667ms},
         {N, N, G, G, N, G, N},
         conduct::unlike},
        {"after a flood, three quiet seconds: within the budget again",
         beside::thePage,
         {0ms, 0ms, 0ms, 0ms, 3000ms, 3001ms},
         {N, N, G, G, N, N},
         conduct::pageLike},
        {"10 a second beside the page",
         beside::thePage,
         {0ms, 100ms, 200ms, 300ms, 400ms, 500ms, 600ms, 700ms},
         {N, N, G, G, N, G, G, N},
         conduct::unlike},
    };
    for (const auto& c : cases) {
        connectionTable rows{};
        rows[0] = newConnection(t0);
        if (c.other == beside::thePage) rows[1] = rowOf(page);
        if (c.other == beside::flooder) {
            rows[1] = rowOf({"flooder", false, -60000ms, -1ms, 9000, -1ms, -1ms});
            rows[1].budget = {0, t0};
        }
        std::vector<turn> got;
        for (ms t : c.at) got.push_back(requestTurn(rows, 0, t0 + t));
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(rows[0].requests, static_cast<std::int64_t>(c.at.size())) << c.name;
        EXPECT_EQ(conductOf(rows[0], t0 + c.at.back() + 500ms), c.after) << c.name;
    }
    // The budget never grows past the burst.
    connectionRow idle = newConnection(t0);
    EXPECT_DOUBLE_EQ(tokensAt(idle.budget, requestRate, requestBurst, t0 + 1h), requestBurst);
}

}  // namespace
