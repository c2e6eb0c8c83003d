// « Si la console se tait »: the setting's rule, the frame it makes of the last one, and the
// setting as the settings file reads it.
#include <gtest/gtest.h>

#include "state/settings_file.h"
#include "state/silence.h"

namespace {
using namespace std::chrono_literals;
using a = silenceAction;

TEST(judgeSilence, rule) {
    const silenceRule current{a::black, 7};
    const struct {
        std::optional<std::string_view> action;
        std::optional<std::int64_t> seconds;
        bool use;
        silenceRule after;
        bool reason;
    } cases[] = {
        {std::nullopt, std::nullopt, false, current, false},  // not named: no change, no reason
        {"hold", std::nullopt, true, {a::hold, 7}, false},    // the seconds are kept for later
        {"fade", 1, true, {a::fade, 1}, false},
        {"black", 60, true, {a::black, 60}, false},
        {std::nullopt, 30, true, {a::black, 30}, false},
        {"fade", 0, false, current, true},  // out of range: the whole setting stays
        {"fade", 61, false, current, true},
        {std::nullopt, -5, false, current, true},
        {"Fade", 10, false, current, true},  // names are exact
        {"", std::nullopt, false, current, true},
    };
    for (const auto& c : cases) {
        const silenceVerdict v = judgeSilence(current, c.action, c.seconds);
        const std::string what = std::string(c.action.value_or("-")) + " " + std::to_string(c.seconds.value_or(-99));
        EXPECT_EQ(v.use, c.use) << what;
        EXPECT_EQ(v.rule, c.after) << what;
        EXPECT_EQ(!v.reason.empty(), c.reason) << what << ": " << v.reason;
    }
    EXPECT_EQ(judgeSilence(current, "fade", 61).reason,
              "Si la console se tait\u00A0: le délai va de 1 à 60\u00A0s, le réglage reste tel quel.");
    EXPECT_EQ(judgeSilence(current, "dim", 5).reason,
              "Si la console se tait\u00A0: choix inconnu («\u00A0dim\u00A0»), le réglage reste tel quel.");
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
        {R"({"silence":3,"silenceSeconds":"9"})", {}},  // of the wrong kind
    };
    for (const auto& c : cases) {
        Config cfg = defaultConfig();
        decodeCfg(c.file, cfg);
        EXPECT_EQ(cfg.Silence, c.rule) << c.file;
    }
}
}  // namespace
