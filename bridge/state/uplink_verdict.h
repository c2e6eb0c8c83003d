// How the uplink fares, as the panel says it: decided here, from the status code the show server
// answered and the time of the last frame it took, never from the sentence shown beside them.
#pragma once

#include <chrono>
#include <cstdint>

#include "state/clock.h"

// A frame taken within this long: the show is fed.
inline constexpr std::chrono::seconds outputFreshTime{5};

// What a refusal of the show server means for the operator: the key itself refused (401, 403),
// which only a new key mends; anything else.
enum class refusalKind : std::uint8_t { none, key, other };

// The kind of an HTTP status: none below 400.
refusalKind refusalOf(int status);

// "key", "other"; nullptr for none.
const char* refusalName(refusalKind kind);

struct uplinkStatus {
    bool fresh = false;  // the show server took a frame within outputFreshTime
    refusalKind refusal = refusalKind::none;
};

uplinkStatus uplinkVerdict(instant lastOut, refusalKind refusal, instant at);
