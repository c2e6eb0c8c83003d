// The uplink's inbox: room for one frame, the newest wins, and a wait that also ends on a periodic
// tick.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

// Eight DMX slot values 0..255: dimmer, red, green, blue, effect, speed, memory, tempo.
using frame = std::array<std::int64_t, 8>;

// A ticker in the manner of a channel of capacity one: ticks fall at start + k * period; a tick that
// falls while its owner is busy is kept and delivered at the next wait, and the ticks after it in the
// same busy spell are dropped.
struct ticker {
    explicit ticker(std::chrono::steady_clock::duration every,
                    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
        : period(every), next(start + every) {}
    std::chrono::steady_clock::duration period;
    std::chrono::steady_clock::time_point next;  // when the pending (or the next) tick falls
};

class frameMailbox {
public:
    // Replaces whatever frame waits with this one. Never blocks: the receivers must not wait on the
    // uplink.
    void put(const frame& f);

    // Takes the waiting frame, if any, without waiting.
    std::optional<frame> tryTake();

    enum class woke { newFrame, tick };
    // Waits for the first of a frame (taken into f) and the ticker's next tick. When both are ready,
    // the frame is served first; the tick stays pending for the next wait.
    woke waitFrameOrTick(ticker& t, frame& f);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    frame slot_{};
    bool full_ = false;
};
