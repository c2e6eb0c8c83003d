#include "state/mailbox.h"

void frameMailbox::put(const frame& f) {
    {
        std::lock_guard lock(mu_);
        slot_ = f;
        full_ = true;
    }
    cv_.notify_one();
}

std::optional<frame> frameMailbox::tryTake() {
    std::lock_guard lock(mu_);
    if (!full_) return std::nullopt;
    full_ = false;
    return slot_;
}

frameMailbox::woke frameMailbox::waitFrameOrTick(ticker& t, frame& f) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, t.next, [this] { return full_; });
    if (full_) {
        full_ = false;
        f = slot_;
        return woke::newFrame;
    }
    // The pending tick is delivered; ticks missed since are dropped, and the next one falls on the
    // ticker's own cadence.
    const auto late = std::chrono::steady_clock::now() - t.next;
    t.next += t.period * (late / t.period + 1);
    return woke::tick;
}
