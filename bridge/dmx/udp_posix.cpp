#include "dmx/udp.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>

boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port) {
    boost::system::error_code ec;
    sock.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return ec;
    sock.bind({boost::asio::ip::address_v4::any(), port}, ec);
    if (ec) sock.close();
    return ec;
}

namespace {

// One recvmmsg into block: waiting for the first datagram, or not at all.
std::size_t takeBatch(int fd, receiveBlock& block, bool wait) {
    // One system call for as many datagrams as are queued: at a desk's full rate the call itself,
    // not the bridge's own work, is most of the cost of a datagram.
    std::array<iovec, receiveBatchMax> iov;
    std::array<mmsghdr, receiveBatchMax> msgs{};
    for (std::size_t i = 0; i < receiveBatchMax; ++i) {
        iov[i] = {block.slot(i), datagramCapacity};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = block.sender[i].data();
        msgs[i].msg_hdr.msg_namelen = static_cast<socklen_t>(block.sender[i].capacity());
    }
    // MSG_WAITFORONE: a wait (if any) for the first datagram only; the rest are those already there.
    const int n = recvmmsg(fd, msgs.data(), static_cast<unsigned>(receiveBatchMax),
                           MSG_WAITFORONE | (wait ? 0 : MSG_DONTWAIT), nullptr);
    if (n <= 0) return 0;
    const auto taken = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < taken; ++i) {
        block.size[i] = msgs[i].msg_len;
        block.sender[i].resize(msgs[i].msg_hdr.msg_namelen);
    }
    return taken;
}

}  // namespace

std::size_t receiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block) {
    return takeBatch(sock.native_handle(), block, true);
}

void asyncReceiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block, std::function<void(std::size_t)> done) {
    // What is already queued is taken at once (done runs next on the executor): Asio's reactor hears
    // of a socket when a datagram comes (edge-triggered), not while older ones wait, so after a full
    // batch the rest would otherwise wait for the next arrival. Only an empty socket waits.
    if (const std::size_t n = takeBatch(sock.native_handle(), block, false)) {
        boost::asio::post(sock.get_executor(), [n, done = std::move(done)] { done(n); });
        return;
    }
    sock.async_wait(boost::asio::socket_base::wait_read,
                    [&sock, &block, done = std::move(done)](const boost::system::error_code& ec) {
                        done(ec ? 0 : takeBatch(sock.native_handle(), block, false));
                    });
}
