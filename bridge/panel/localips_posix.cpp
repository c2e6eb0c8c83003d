#include "panel/localips.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::vector<std::string> localIPs() {
    std::vector<std::string> ips;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return ips;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        std::optional<std::string> kept;
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            kept = keptAddress(std::span(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4));
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            kept = keptAddress(std::span(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16));
        }
        if (kept) ips.push_back(std::move(*kept));
    }
    ::freeifaddrs(list);
    return ips;
}
