#include "dmx/udp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/post.hpp>

boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port) {
    boost::system::error_code ec;
    sock.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return ec;
    sock.bind({boost::asio::ip::address_v4::any(), port}, ec);
    if (ec) sock.close();
    return ec;
}

boost::system::error_code askArrivalInterface(boost::asio::ip::udp::socket& sock) {
    const int on = 1;
    if (::setsockopt(sock.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        return {errno, boost::system::system_category()};
    return {};
}

namespace {

// Room for one IP_PKTINFO control message per datagram.
constexpr std::size_t controlSize = CMSG_SPACE(sizeof(in_pktinfo));

// The arrival interface a datagram's control messages carry; 0 when none does.
std::uint32_t arrivalOf(msghdr& h) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        return static_cast<std::uint32_t>(info.ipi_ifindex);
    }
    return 0;
}

// One recvmmsg into block: waiting for the first datagram, or not at all.
std::size_t readBatch(int fd, receiveBlock& block, bool wait) {
    // One system call for as many datagrams as are queued: at a desk's full rate the call itself,
    // not the bridge's own work, is most of the cost of a datagram.
    std::array<iovec, receiveBatchMax> iov;
    std::array<mmsghdr, receiveBatchMax> msgs{};
    // On the stack, like the rest: nothing is allocated per read.
    alignas(cmsghdr) std::array<std::array<std::uint8_t, controlSize>, receiveBatchMax> control;
    for (std::size_t i = 0; i < receiveBatchMax; ++i) {
        iov[i] = {block.slot(i), datagramCapacity};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = block.sender[i].data();
        msgs[i].msg_hdr.msg_namelen = static_cast<socklen_t>(block.sender[i].capacity());
        msgs[i].msg_hdr.msg_control = control[i].data();
        msgs[i].msg_hdr.msg_controllen = controlSize;
    }
    // MSG_WAITFORONE: a wait (if any) for the first datagram only; the rest are those already there.
    const int n = recvmmsg(fd, msgs.data(), static_cast<unsigned>(receiveBatchMax),
                           MSG_WAITFORONE | (wait ? 0 : MSG_DONTWAIT), nullptr);
    if (n <= 0) return 0;
    const auto taken = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < taken; ++i) {
        block.size[i] = msgs[i].msg_len;
        block.sender[i].resize(msgs[i].msg_hdr.msg_namelen);
        block.arrival[i] = arrivalOf(msgs[i].msg_hdr);
    }
    return taken;
}

}  // namespace

std::size_t receiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block) {
    return readBatch(sock.native_handle(), block, true);
}

void asyncReceiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block, std::function<void(std::size_t)> done) {
    // What is already queued is taken at once (done runs next on the executor): Asio's reactor hears
    // of a socket when a datagram comes (edge-triggered), not while older ones wait, so after a full
    // batch the rest would otherwise wait for the next arrival. Only an empty socket waits.
    if (const std::size_t n = readBatch(sock.native_handle(), block, false)) {
        boost::asio::post(sock.get_executor(), [n, done = std::move(done)] { done(n); });
        return;
    }
    sock.async_wait(boost::asio::socket_base::wait_read,
                    [&sock, &block, done = std::move(done)](const boost::system::error_code& ec) {
                        done(ec ? 0 : readBatch(sock.native_handle(), block, false));
                    });
}
