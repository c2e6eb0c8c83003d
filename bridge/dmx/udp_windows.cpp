// Boost.Asio first: it brings winsock2.h, which iphlpapi.h needs before it.
#include "dmx/udp.h"

#include <iphlpapi.h>

#include <cstring>

boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port) {
    boost::system::error_code ec;
    sock.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return ec;
    // Must be set before the bind. It changes nothing for the bind itself (a port held by another
    // socket refuses it with or without the option); it only refuses later sockets that ask for reuse.
    const BOOL on = TRUE;
    if (setsockopt(sock.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
        ec.assign(WSAGetLastError(), boost::system::system_category());
        sock.close();
        return ec;
    }
    sock.bind({boost::asio::ip::address_v4::any(), port}, ec);
    if (ec) sock.close();
    return ec;
}

boost::system::error_code multicastInterfaces(std::vector<boost::asio::ip::address_v4>& out) {
    out.clear();
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list's size is only known by asking; adapters can appear between the two calls, hence the loop.
    std::vector<unsigned char> buf(16 * 1024);
    ULONG size = static_cast<ULONG>(buf.size());
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()),
                                  &size);
    }
    if (rc == ERROR_NO_DATA) return {};  // no adapter at all: an empty list, not a failure
    if (rc != ERROR_SUCCESS) return {static_cast<int>(rc), boost::system::system_category()};
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp) continue;
        const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        if ((a->Flags & IP_ADAPTER_NO_MULTICAST) != 0 && !loopback) continue;
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const SOCKADDR* s = u->Address.lpSockaddr;
            if (s == nullptr || s->sa_family != AF_INET) continue;
            sockaddr_in in{};
            std::memcpy(&in, s, sizeof in);
            out.emplace_back(ntohl(in.sin_addr.s_addr));
        }
    }
    return {};
}
