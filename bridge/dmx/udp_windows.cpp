// Boost.Asio first: it brings winsock2.h.
#include "dmx/udp.h"

#include <mswsock.h>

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
    if (ec) {
        sock.close();
        return ec;
    }
    // Off: an ICMP "port unreachable" after a send would otherwise be reported by the next read
    // (WSAECONNRESET). The reads skip failures anyway; where the option is refused nothing else changes.
    BOOL reportUnreachable = FALSE;
    DWORD returned = 0;
    WSAIoctl(sock.native_handle(), SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr,
             0, &returned, nullptr, nullptr);
    return {};
}
