#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "common/netif.h"

namespace {

// The address bytes of a socket address of either family, copied out without aliasing it.
bool addressBytes(const sockaddr* sa, std::array<std::uint8_t, 16>& bytes, std::uint8_t& length) {
    if (sa == nullptr) return false;
    if (sa->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, sa, sizeof in);
        std::memcpy(bytes.data(), &in.sin_addr, 4);
        length = 4;
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, sa, sizeof in6);
        std::memcpy(bytes.data(), &in6.sin6_addr, 16);
        length = 16;
        return true;
    }
    return false;
}

}  // namespace

boost::system::error_code interfaceAddresses(std::vector<ifaceAddress>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {errno, boost::system::system_category()};
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        ifaceAddress a;
        if (!addressBytes(i->ifa_addr, a.octets, a.length)) continue;
        std::array<std::uint8_t, 16> mask{};
        std::uint8_t maskLength = 0;
        if (addressBytes(i->ifa_netmask, mask, maskLength) && maskLength == a.length) {
            a.prefix = prefixLength(std::span(mask.data(), maskLength));
        }
        a.up = (i->ifa_flags & IFF_UP) != 0;
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        a.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
        if (i->ifa_name != nullptr) {
            a.name = i->ifa_name;
            a.index = ::if_nametoindex(i->ifa_name);
        }
        out.push_back(a);
    }
    ::freeifaddrs(list);
    return {};
}
