#include "dmx/ifwatch.h"

struct interfaceWatch {};

// The system's notices (NotifyIpInterfaceChange) are not delivered by every Windows-compatible
// system, where a receiver waiting for them would never follow a change: the timer stays.
std::shared_ptr<interfaceWatch> watchInterfaces(boost::asio::io_context&) { return nullptr; }

void awaitInterfaceChange(interfaceWatch&, std::function<void(bool)> changed) { changed(false); }
