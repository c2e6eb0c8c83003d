// winsock2.h before iphlpapi.h, which needs it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "common/netif.h"
#include "common/winstr.h"

boost::system::error_code interfaceAddresses(std::vector<ifaceAddress>& out) {
    out.clear();
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list's size is only known by asking; adapters can appear between the two calls, hence the loop.
    std::vector<unsigned char> buf;
    ULONG size = 16 * 1024;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc =
            GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc == ERROR_NO_DATA) return {};  // no adapter at all: an empty list, not a failure
    if (rc != ERROR_SUCCESS) return {static_cast<int>(rc), boost::system::system_category()};
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const SOCKADDR* s = u->Address.lpSockaddr;
            if (s == nullptr) continue;
            ifaceAddress e;
            if (s->sa_family == AF_INET) {
                sockaddr_in in{};
                std::memcpy(&in, s, sizeof in);
                std::memcpy(e.octets.data(), &in.sin_addr, 4);
                e.length = 4;
            } else if (s->sa_family == AF_INET6) {
                sockaddr_in6 in6{};
                std::memcpy(&in6, s, sizeof in6);
                std::memcpy(e.octets.data(), &in6.sin6_addr, 16);
                e.length = 16;
            } else {
                continue;
            }
            e.prefix = u->OnLinkPrefixLength;
            e.up = a->OperStatus == IfOperStatusUp;
            e.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            e.multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
            e.index = a->IfIndex;
            if (a->FriendlyName != nullptr) e.name = narrow(a->FriendlyName);
            out.push_back(e);
        }
    }
    return {};
}
