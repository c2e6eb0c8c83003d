// The state document that "/api/state" answers: pure functions over a snapshot of the shared record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

// The fields of state that the document shows, copied in one hold of its lock, and the moment of
// the copy (ages are measured to it).
struct stateSnapshot {
    Config cfg;
    std::int64_t artnetCount = 0;
    std::int64_t sacnCount = 0;
    instant lastIn = never;
    instant lastOut = never;
    std::string sendErr;
    frame channels{};
    std::string listenErr;
    instant at = never;
};

// The number as ECMAScript's Number::toString writes it: the shortest digits that read back to the
// same double, plain up to 21 integer digits and down to 1e-6, exponent form beyond ("1e-7",
// "1.5e+21"); -0 is "0". JSON has no form for NaN or an infinity: those are written null.
std::string ecmaNumber(double v);

// Seconds from `then` to `at` (whole seconds plus the rest in nanoseconds / 1e9), -1 for never.
double ageSeconds(instant then, instant at);

// The compact document, members in byte order of their names, and a line feed. ips empty: null.
std::string stateDocument(const stateSnapshot& s, const std::vector<std::string>& ips);
