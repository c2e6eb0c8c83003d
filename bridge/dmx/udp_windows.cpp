// Boost.Asio first: it brings winsock2.h.
#include "dmx/udp.h"

#include <mswsock.h>
#include <ws2ipdef.h>

#include <array>
#include <cstring>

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

boost::system::error_code askArrivalInterface(boost::asio::ip::udp::socket& sock) {
    const DWORD on = 1;
    if (setsockopt(sock.native_handle(), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return {WSAGetLastError(), boost::system::system_category()};
    return {};
}

namespace {

// WSARecvMsg is an extension of the socket provider, reached through a pointer that the provider
// hands out; it is the same for every UDP socket of the process, so it is asked for once.
LPFN_WSARECVMSG recvMsgFunction(SOCKET s) {
    static const LPFN_WSARECVMSG f = [s] {
        LPFN_WSARECVMSG p = nullptr;
        GUID id = WSAID_WSARECVMSG;
        DWORD returned = 0;
        if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &p, sizeof p, &returned, nullptr,
                     nullptr) != 0)
            return LPFN_WSARECVMSG{nullptr};
        return p;
    }();
    return f;
}

// One datagram into the whole block (see receiveBatch), with the interface it arrived on. The
// read blocks or not as the socket does. Returns 1, or 0 after a failed read (WSAEWOULDBLOCK for a
// socket with nothing queued).
std::size_t readOne(boost::asio::ip::udp::socket& sock, receiveBlock& block) {
    const SOCKET s = sock.native_handle();
    const LPFN_WSARECVMSG recvMsg = recvMsgFunction(s);
    block.arrival[0] = 0;
    if (recvMsg == nullptr) {
        boost::system::error_code ec;
        block.size[0] = sock.receive_from(boost::asio::buffer(block.bytes), block.sender[0], 0, ec);
        return ec ? 0 : 1;
    }
    WSABUF buf{static_cast<ULONG>(block.bytes.size()), reinterpret_cast<CHAR*>(block.bytes.data())};
    // On the stack: nothing is allocated per read.
    alignas(WSACMSGHDR) std::array<char, WSA_CMSG_SPACE(sizeof(IN_PKTINFO))> control{};
    WSAMSG msg{};
    msg.name = reinterpret_cast<LPSOCKADDR>(block.sender[0].data());
    msg.namelen = static_cast<INT>(block.sender[0].capacity());
    msg.lpBuffers = &buf;
    msg.dwBufferCount = 1;
    msg.Control = {static_cast<ULONG>(control.size()), control.data()};
    DWORD n = 0;
    if (recvMsg(s, &msg, &n, nullptr, nullptr) != 0) return 0;
    block.size[0] = n;
    block.sender[0].resize(static_cast<std::size_t>(msg.namelen));
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c != nullptr; c = WSA_CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        IN_PKTINFO info{};
        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
        block.arrival[0] = info.ipi_ifindex;
        break;
    }
    return 1;
}

}  // namespace

std::size_t receiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block) {
    // One datagram per read, into the whole block. Windows has no recvmmsg: its batched receive,
    // Registered I/O, needs buffers registered with the system and a completion queue of its own
    // (and Wine, where the Windows tests run, lacks it). One read per datagram still takes far more
    // than desks send (64 universes at 44 Hz are about 3,000 datagrams a second).
    return readOne(sock, block);
}

void asyncReceiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block, std::function<void(std::size_t)> done) {
    // One datagram per read, as above. Asio's overlapped reads have no form that reports the arrival
    // interface, so the wait is Asio's and the read a non-blocking WSARecvMsg once the socket is
    // readable; no buffer is left with the system between the two.
    boost::system::error_code ignored;
    sock.non_blocking(true, ignored);
    sock.async_wait(boost::asio::socket_base::wait_read,
                    [&sock, &block, done = std::move(done)](const boost::system::error_code& ec) {
                        done(ec ? 0 : readOne(sock, block));
                    });
}
