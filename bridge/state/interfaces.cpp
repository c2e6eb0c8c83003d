#include "state/interfaces.h"

#include <mutex>

#include "state/state.h"

bool listingCurrent(instant listed, bool watched, std::chrono::nanoseconds maxAge, instant at) {
    if (listed == never || maxAge <= std::chrono::nanoseconds::zero()) return false;
    return watched || at - listed < maxAge;
}

std::vector<ifaceAddress> listedInterfaces(std::chrono::milliseconds maxAge) {
    const instant at = now();
    {
        std::lock_guard lock(state.mu);
        if (listingCurrent(state.interfacesListed, state.interfacesWatched, maxAge, at)) return state.interfaces;
    }
    std::vector<ifaceAddress> all;
    if (interfaceAddresses(all)) all.clear();
    std::lock_guard lock(state.mu);
    // A listing made meanwhile by another caller is as fresh as this one: the later one stays.
    if (state.interfacesListed == never || state.interfacesListed <= at) {
        state.interfaces = all;
        state.interfacesListed = at;
        state.listening = resolveScope(state.cfg.Network, state.interfaces);
    }
    return all;
}

listenScope currentScope() {
    const instant at = now();
    {
        std::lock_guard lock(state.mu);
        if (listingCurrent(state.interfacesListed, state.interfacesWatched, scopeListAge, at)) return state.listening;
    }
    listedInterfaces(std::chrono::milliseconds(0));
    std::lock_guard lock(state.mu);
    return state.listening;
}
