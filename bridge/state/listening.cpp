#include "state/listening.h"

listenScope resolveScope(const networkChoice& choice, std::span<const ifaceAddress> ifaces) {
    if (choice.all()) return {};
    listenScope scope{.all = false};
    const ifaceAddress* byAddress = nullptr;
    for (const ifaceAddress& a : ifaces) {
        if (a.length != 4) continue;
        if (a.name == choice.name) {
            scope.index = a.index;
            scope.present = a.up && a.index != 0;
            return scope;
        }
        if (byAddress == nullptr && a.v4().to_string() == choice.address) byAddress = &a;
    }
    if (byAddress != nullptr) {
        scope.index = byAddress->index;
        scope.present = byAddress->up && byAddress->index != 0;
    }
    return scope;
}

bool offeredNetwork(const ifaceAddress& a) { return a.length == 4 && a.up && !a.loopback && !a.name.empty(); }
