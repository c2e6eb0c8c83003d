// « Si la console se tait »: when the silence begins, the frame it makes of the last one, and the
// setting as the settings file reads it.
#include <gtest/gtest.h>

#include "state/settings_file.h"
#include "state/silence.h"

namespace {
using namespace std::chrono_literals;
using a = silenceAction;

// The silence begins when the last of the sources that drove stopped: an ended stream at its last
// packet, a silent one at its loss time, never before it was last seen driving nor after now.
TEST(silenceBegan, fromTheSourcesThatDrove) {
    const instant t0 = instant{} + 1000s;
    sourceTable table;
    const auto row = [&](std::size_t i, dmxProtocol p, instant last, bool ended = false) {
        dmxSource& r = table.rows[i];
        r.used = true;
        r.protocol = p;
        r.lastSeen = last;
        r.terminated = ended;
    };
    row(0, dmxProtocol::sacn, t0);             // silent: 2.5 s after its last packet
    row(1, dmxProtocol::artnet, t0);           // silent: 10 s after
    row(2, dmxProtocol::sacn, t0 + 1s, true);  // ended at its last packet
    row(3, dmxProtocol::sacn, t0 + 20s);       // still live: left by a settings change, now
    const struct {
        rowSet drove;
        instant lastDriving, at, began;
    } cases[] = {
        {0b0001, t0, t0 + 30s, t0 + 2500ms},
        {0b0010, t0, t0 + 30s, t0 + 10s},
        {0b0011, t0, t0 + 30s, t0 + 10s},
        {0b0100, t0, t0 + 30s, t0 + 1s},
        {0b0001, t0 + 5s, t0 + 30s, t0 + 5s},  // not before it was seen driving
        {0b1000, t0 + 20s, t0 + 21s, t0 + 21s},
        {0b0010, t0, t0 + 4s, t0 + 4s},  // not after now
        {0, never, t0, t0},              // none ever drove
    };
    for (const auto& c : cases)
        EXPECT_EQ(silenceBegan(table, c.drove, c.lastDriving, c.at), c.began)
            << c.drove << " at " << (c.at - t0).count();
}

TEST(silencedFrame, afterTheSilence) {
    const frame last{200, 255, 10, 0, 3, 40, 12, 90};
    const auto dimmed = [&](std::int64_t d) {
        frame f = last;
        f[0] = d;
        return f;
    };
    const struct {
        silenceRule rule;
        std::chrono::nanoseconds silent;
        frame sent;
    } cases[] = {
        {{a::hold, 5}, 0s, last},           {{a::hold, 5}, 3600s, last},      {{a::black, 5}, 0s, last},
        {{a::black, 5}, 4999ms, last},      {{a::black, 5}, 5s, dimmed(0)},   {{a::black, 5}, 600s, dimmed(0)},
        {{a::fade, 10}, 0s, last},          {{a::fade, 10}, 1s, dimmed(180)}, {{a::fade, 10}, 5s, dimmed(100)},
        {{a::fade, 10}, 9999ms, dimmed(0)}, {{a::fade, 10}, 10s, dimmed(0)},  {{a::fade, 60}, 30s, dimmed(100)},
        {{a::fade, 10}, -1s, last},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(silencedFrame(c.rule, last, c.silent), c.sent)
            << silenceActionName(c.rule.action) << " " << c.rule.seconds << " after " << c.silent.count() << " ns";
        EXPECT_EQ(silenceActs(c.rule, last, c.silent), c.sent != last);
    }
}

TEST(decodeCfg, silence) {
    const struct {
        const char* file;
        silenceRule rule;
    } cases[] = {
        {R"({"universe":3})", {}},  // an earlier version's file: today's behaviour
        {R"({"silence":"fade","silenceSeconds":20})", {a::fade, 20}},
        {R"({"silenceSeconds":20,"silence":"black"})", {a::black, 20}},
        {R"({"silence":"black","silenceSeconds":0})", {a::black, 5}},  // out of range: the default
        {R"({"silence":"later","silenceSeconds":9})", {a::hold, 9}},
        {R"({"SILENCE":"Fade","silenceseconds":61})", {a::fade, 5}},  // in any case, as every member
        {R"({"silence":3,"silenceSeconds":"9"})", {}},                // of the wrong kind
    };
    for (const auto& c : cases) {
        Config cfg = defaultConfig();
        decodeCfg(c.file, cfg);
        EXPECT_EQ(cfg.Silence, c.rule) << c.file;
    }
}
}  // namespace
