// Which network of the computer the desk's DMX is taken from: every one (the default), or the one
// the operator chose, so that a host on another network (the venue's Wi-Fi, where the audience's
// phones are) cannot drive the show.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/netif.h"

// The setting, as the operator chose it and as the settings file keeps it: the interface's name and
// the IPv4 address it had, so that a restart finds it again. An empty name: every network.
struct networkChoice {
    std::string name;
    std::string address;  // dotted IPv4

    bool all() const { return name.empty(); }
    bool operator==(const networkChoice&) const = default;
};

// Where the receivers take datagrams from, worked out from the choice and the interface listing.
// With a chosen network that is not there (gone, or down), nothing is taken at all: input waits for it.
struct listenScope {
    bool all = true;
    bool present = false;     // the chosen interface is listed and up
    std::uint32_t index = 0;  // its index
    bool operator==(const listenScope&) const = default;
};

// The chosen interface is the one listed under its name with an IPv4 address; when no interface has
// the name (an adapter renamed), the one that holds its address.
listenScope resolveScope(const networkChoice& choice, std::span<const ifaceAddress> ifaces);

// A datagram that arrived on the interface of this index (0: the system did not say) is taken.
inline bool inScope(const listenScope& scope, std::uint32_t arrival) {
    return scope.all || (scope.present && arrival != 0 && arrival == scope.index);
}

// The networks the operator may choose from: the IPv4 addresses of the interfaces that are up and not
// loopback, in the system's order.
bool offeredNetwork(const ifaceAddress& a);
