// « Tester les téléphones »: its steps, which one is due, and when it may start.
#include <gtest/gtest.h>

#include "state/phonetest.h"

namespace {
using namespace std::chrono_literals;

TEST(phoneTest, stepsAndTimes) {
    EXPECT_EQ(phoneTestFrame(0), (frame{255, 255, 255, 255, 0, 0, 0, 0}));
    EXPECT_EQ(phoneTestFrame(1), (frame{255, 255, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(phoneTestFrame(2), (frame{255, 0, 255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(phoneTestFrame(3), (frame{255, 0, 0, 255, 0, 0, 0, 0}));
    const instant t0 = now();
    const struct {
        std::chrono::milliseconds after;
        std::size_t step;
    } cases[] = {{-5ms, 0}, {0ms, 0}, {999ms, 0}, {1000ms, 1}, {2500ms, 2}, {3999ms, 3}, {4000ms, 4}, {60s, 4}};
    for (const auto& c : cases) EXPECT_EQ(phoneTestStep(t0, t0 + c.after), c.step) << c.after.count() << " ms";
}

TEST(phoneTest, refusal) {
    EXPECT_EQ(phoneTestRefusal(true, false, false), "");
    EXPECT_EQ(phoneTestRefusal(true, true, false),
              "Une console lumière pilote les canaux\u00A0: le test n’est pas lancé, la console garde la main.");
    EXPECT_EQ(phoneTestRefusal(false, true, false),
              "Collez d’abord la clé du pont\u00A0: sans elle, rien n’est envoyé au spectacle.");
    EXPECT_EQ(phoneTestRefusal(true, false, true), "Un test des téléphones est déjà en cours.");
}
}  // namespace
