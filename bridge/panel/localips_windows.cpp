#include "panel/localips.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

std::vector<std::string> localIPs() {
    std::vector<std::string> ips;
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The table can grow between the size query and the call: ask again a few times.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc != NO_ERROR) return ips;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa) continue;
            std::optional<std::string> kept;
            if (sa->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
                kept = keptAddress(std::span(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4));
            } else if (sa->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
                kept = keptAddress(std::span(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16));
            }
            if (kept) ips.push_back(std::move(*kept));
        }
    }
    return ips;
}
