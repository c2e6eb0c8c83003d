// « Tester les téléphones »: a short named sequence posted to the show server while no desk drives,
// to see the phones react before the doors open. Pure: the steps and which one is due.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/clock.h"
#include "state/mailbox.h"

// Dimmer full in white, then red, green and blue, each for one step; then the frame in force again.
inline constexpr std::size_t phoneTestSteps = 4;
inline constexpr std::chrono::seconds phoneTestStepTime{1};

// The test that runs, or ran last. answers[i]: the show server's status for step i's last post, 0
// when it did not answer, -1 while step i has not been posted.
struct phoneTest {
    bool active = false;
    instant started = never;
    std::array<std::int64_t, phoneTestSteps> answers{-1, -1, -1, -1};
};

// The frame of step i (< phoneTestSteps): the dimmer full, the colour, every other channel at 0.
frame phoneTestFrame(std::size_t step);

// Why a test may not start now, in French; empty when it may. The desk wins: none while one drives.
std::string_view phoneTestRefusal(bool keyValid, bool deskDrives, bool running);

// The step due at `at` for a test started at `started`: phoneTestSteps once it is over.
std::size_t phoneTestStep(instant started, instant at);
