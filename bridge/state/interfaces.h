// The one listing of this computer's interfaces that the panel and the sACN receiver share.
#pragma once

#include <chrono>
#include <vector>

#include "common/netif.h"
#include "state/clock.h"
#include "state/listening.h"

// How old a listing an ArtPoll reply may name.
inline constexpr std::chrono::seconds interfaceListAge{1};
// How old a listing the receivers' choice of network may follow: a chosen network that comes back
// (a cable plugged in again) is heard again within this time.
inline constexpr std::chrono::seconds scopeListAge{2};

// This computer's interface addresses (interfaceAddresses), from the last listing when it was made
// less than maxAge ago or when the interfaces are watched (state.interfacesWatched), else listed now
// and kept in state for the next caller: however often the page polls, the system is asked at most
// once in maxAge, and a receiver that lists for itself (maxAge 0) refreshes it for the others. The listing runs outside
// the state lock. Empty when the platform cannot list them.
std::vector<ifaceAddress> listedInterfaces(std::chrono::milliseconds maxAge = interfaceListAge);

// Whether a listing made at `listed` may still be used at `at` by a caller that takes one up to
// maxAge old (never: there is none). A watched listing is current until the watch lists again; a
// caller of maxAge 0 lists for itself all the same.
bool listingCurrent(instant listed, bool watched, std::chrono::nanoseconds maxAge, instant at);

// The receivers' listenScope in force (state.listening), from a listing at most scopeListAge old or
// a watched one: when the last one is older, the interfaces are listed again first (outside the
// lock, as above).
// Nothing is allocated unless a listing is made.
listenScope currentScope();
