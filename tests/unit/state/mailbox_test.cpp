// The uplink's inbox and its tick, with a short period so the cadence shows in a test's time.
#include <gtest/gtest.h>

#include <thread>

#include "state/mailbox.h"

using namespace std::chrono_literals;
using clk = std::chrono::steady_clock;

namespace {
frame of(std::int64_t v) { return frame{v, 0, 0, 0, 0, 0, 0, 0}; }
}  // namespace

TEST(frameMailbox, newestWinsAndPutNeverBlocks) {
    frameMailbox box;
    EXPECT_FALSE(box.tryTake());
    box.put(of(1));
    box.put(of(2));
    box.put(of(3));
    auto f = box.tryTake();
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)[0], 3);
    EXPECT_FALSE(box.tryTake());
}

TEST(frameMailbox, waitEndsOnAFrameFromAnotherThread) {
    frameMailbox box;
    ticker t(10s);
    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        box.put(of(7));
    });
    frame f{};
    const auto start = clk::now();
    EXPECT_EQ(box.waitFrameOrTick(t, f), frameMailbox::woke::newFrame);
    EXPECT_LT(clk::now() - start, 5s);
    EXPECT_EQ(f[0], 7);
    producer.join();
}

TEST(frameMailbox, frameWaitingIsServedBeforeAPendingTick) {
    frameMailbox box;
    ticker t(50ms, clk::now() - 1s);  // a tick is long overdue
    box.put(of(5));
    frame f{};
    EXPECT_EQ(box.waitFrameOrTick(t, f), frameMailbox::woke::newFrame);
    EXPECT_EQ(box.waitFrameOrTick(t, f), frameMailbox::woke::tick) << "the late tick is still delivered";
}

TEST(frameMailbox, ticksKeepTheirCadence) {
    frameMailbox box;
    const auto period = 40ms;
    const auto start = clk::now();
    ticker t(period, start);
    frame f{};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(box.waitFrameOrTick(t, f), frameMailbox::woke::tick);
        EXPECT_GE(clk::now() - start, period * k);
    }
}

TEST(frameMailbox, aBusySpellLeavesOneLateTickAndDropsTheRest) {
    frameMailbox box;
    const auto period = 40ms;
    const auto start = clk::now();
    ticker t(period, start);
    std::this_thread::sleep_for(period * 5 + period / 2);  // busy across five ticks
    frame f{};
    const auto before = clk::now();
    EXPECT_EQ(box.waitFrameOrTick(t, f), frameMailbox::woke::tick);
    EXPECT_LT(clk::now() - before, period / 2) << "the pending tick comes at once";
    EXPECT_EQ(t.next, start + period * 6) << "the missed ones are dropped; the cadence goes on";
    EXPECT_EQ(box.waitFrameOrTick(t, f), frameMailbox::woke::tick);
    EXPECT_GE(clk::now(), start + period * 6);
}
