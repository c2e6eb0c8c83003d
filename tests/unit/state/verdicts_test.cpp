// What the panel says of the desk and of the uplink, from the instants and the status the bridge
// records.
#include <gtest/gtest.h>

#include <chrono>

#include "state/desk.h"
#include "state/uplink_verdict.h"

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

TEST(deskVerdict, cases) {
    const struct {
        const char* what;
        instant lastDmx, lastConfigured;
        deskStatus want;
    } cases[] = {
        {"nothing yet", never, never, {.lost = false, .fresh = false, .silentFor = -1}},
        {"the configured universe now", t0, t0, {.lost = false, .fresh = true, .silentFor = 0}},
        {"an Art-Net desk at rest, 4 s after its last repeat",
         t0 - 4s,
         t0 - 4s,
         {.lost = false, .fresh = true, .silentFor = 4}},
        {"just under the loss time", t0 - 4999ms, t0 - 4999ms, {.lost = false, .fresh = true, .silentFor = 4.999}},
        {"silent for the loss time: lost", t0 - 5s, t0 - 5s, {.lost = true, .fresh = false, .silentFor = 5}},
        {"silent for a minute", t0 - 60s, t0 - 60s, {.lost = true, .fresh = false, .silentFor = 60}},
        // After a change of universe the desk still sends the old one: it is there, on another universe.
        {"only another universe, since the change",
         t0 - 100ms,
         never,
         {.lost = false, .fresh = false, .silentFor = 0.1}},
        {"only another universe, the configured one long ago",
         t0 - 100ms,
         t0 - 30s,
         {.lost = false, .fresh = false, .silentFor = 0.1}},
        {"another universe stopped too", t0 - 6s, t0 - 9s, {.lost = true, .fresh = false, .silentFor = 6}},
    };
    for (const auto& c : cases) {
        const deskStatus got = deskVerdict(c.lastDmx, c.lastConfigured, t0 - 60s, t0);
        EXPECT_EQ(got.lost, c.want.lost) << c.what;
        EXPECT_EQ(got.quiet, c.lastDmx == never) << c.what;
        EXPECT_EQ(got.fresh, c.want.fresh) << c.what;
        EXPECT_DOUBLE_EQ(got.silentFor, c.want.silentFor) << c.what;
    }
}

// Nothing at all since the start: said once the start is quietTime old, and no longer once any DMX came.
TEST(deskVerdict, quietSinceTheStart) {
    const struct {
        const char* what;
        instant started, lastDmx;
        bool quiet;
    } cases[] = {
        {"just started", t0 - 1s, never, false},
        {"just under 10 s", t0 - 9999ms, never, false},
        {"10 s and nothing", t0 - 10s, never, true},
        {"an hour and nothing", t0 - 3600s, never, true},
        {"DMX came once, long ago", t0 - 3600s, t0 - 3000s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(deskVerdict(c.lastDmx, never, c.started, t0).quiet, c.quiet) << c.what;
}

TEST(uplinkVerdict, refusalByStatusAndFreshness) {
    const struct {
        int status;
        refusalKind want;
    } refusals[] = {
        {200, refusalKind::none},  {204, refusalKind::none},  {302, refusalKind::none},  {400, refusalKind::other},
        {401, refusalKind::key},   {403, refusalKind::key},   {404, refusalKind::other}, {407, refusalKind::other},
        {429, refusalKind::other}, {500, refusalKind::other}, {503, refusalKind::other},
    };
    for (const auto& r : refusals) EXPECT_EQ(refusalOf(r.status), r.want) << r.status;

    const struct {
        const char* what;
        instant lastOut;
        bool fresh;
    } ages[] = {
        {"nothing taken yet", never, false},   {"a frame taken now", t0, true}, {"3 s ago", t0 - 3s, true},
        {"just under 5 s", t0 - 4999ms, true}, {"5 s ago", t0 - 5s, false},     {"2 min ago", t0 - 120s, false},
    };
    for (const auto& a : ages) EXPECT_EQ(uplinkVerdict(a.lastOut, refusalKind::key, t0).fresh, a.fresh) << a.what;
    EXPECT_EQ(uplinkVerdict(t0, refusalKind::other, t0).refusal, refusalKind::other);
}

}  // namespace
