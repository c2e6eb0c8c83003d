// Boost.Asio first: it brings winsock2.h.
#include "dmx/udp.h"

#include <mswsock.h>

namespace {

// Binds to 0.0.0.0:port, with SO_EXCLUSIVEADDRUSE set first when exclusive.
boost::system::error_code bindWildcard(boost::asio::ip::udp::socket& sock, unsigned short port, bool exclusive) {
    boost::system::error_code ec;
    sock.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return ec;
    // Must be set before the bind. It changes nothing for a bind beside another wildcard socket (a
    // port held there refuses it with or without the option); it refuses later sockets that ask for
    // reuse.
    const BOOL on = TRUE;
    if (exclusive && setsockopt(sock.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                                reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        ec.assign(WSAGetLastError(), boost::system::system_category());
        sock.close();
        return ec;
    }
    sock.bind({boost::asio::ip::address_v4::any(), port}, ec);
    if (ec) sock.close();
    return ec;
}

}  // namespace

boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port) {
    // Winsock's table of bind outcomes (the pages on SO_EXCLUSIVEADDRUSE and SO_REUSEADDR): a
    // wildcard bind with SO_EXCLUSIVEADDRUSE is refused (WSAEADDRINUSE) beside any socket on the
    // port, including one bound to a single specific address, whatever that one set; a wildcard bind
    // without options is refused beside a wildcard socket but succeeds beside a specific one. So a
    // lighting program that listens on 6454 of one interface address only would leave an exclusive
    // bridge deaf on every interface, while a plain socket still receives what is sent to the other
    // addresses and broadcasts. The exclusive bind comes first (it keeps later programs that ask for
    // reuse off the port); when refused, the plain one is tried, and still fails beside a wildcard
    // holder, so the busy-port message keeps its meaning.
    boost::system::error_code ec = bindWildcard(sock, port, true);
    if (ec) ec = bindWildcard(sock, port, false);
    if (ec) return ec;
    // Off: an ICMP "port unreachable" after a send would otherwise be reported by the next read
    // (WSAECONNRESET). The reads skip failures anyway; where the option is refused nothing else changes.
    BOOL reportUnreachable = FALSE;
    DWORD returned = 0;
    WSAIoctl(sock.native_handle(), SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr, 0,
             &returned, nullptr, nullptr);
    return {};
}

std::size_t receiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block) {
    // One datagram per read, into the whole block. Windows has no recvmmsg: its batched receive,
    // Registered I/O, needs buffers registered with the system and a completion queue of its own
    // (and Wine, where the Windows tests run, lacks it). One read per datagram still takes far more
    // than desks send (64 universes at 44 Hz are about 3,000 datagrams a second).
    boost::system::error_code ec;
    block.size[0] = sock.receive_from(boost::asio::buffer(block.bytes), block.sender[0], 0, ec);
    return ec ? 0 : 1;
}

void asyncReceiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block, std::function<void(std::size_t)> done) {
    // One datagram per read, as above; an overlapped read, which the system completes.
    sock.async_receive_from(boost::asio::buffer(block.bytes), block.sender[0],
                            [&block, done = std::move(done)](const boost::system::error_code& ec, std::size_t n) {
                                block.size[0] = n;
                                done(ec ? 0 : 1);
                            });
}
