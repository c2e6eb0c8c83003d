// Notice of a change of this computer's interfaces (one plugged in or unplugged, brought up or
// down, an address given or taken), so that the sACN receiver lists them again only then instead of
// on a timer. On Linux a route netlink socket subscribed to the link and address groups; on
// Windows there is no such notice here and the receiver keeps its timer.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>

struct interfaceWatch;

// Opens a watch served by `io`. Null where the platform gives no notice or the watch cannot be
// opened: the caller then lists the interfaces on a timer.
std::shared_ptr<interfaceWatch> watchInterfaces(boost::asio::io_context& io);

// Calls `changed` on `io`'s thread once after one or more changes (several changes that arrive
// together are one call), or after notices were lost, which may hide a change. Calls it with false
// when the watch failed and will tell nothing more: the caller goes back to its timer.
void awaitInterfaceChange(interfaceWatch& w, std::function<void(bool)> changed);
