#include "dmx/ifwatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/generic/raw_protocol.hpp>
#include <cerrno>

namespace {
using netlink = boost::asio::generic::raw_protocol;
}  // namespace

struct interfaceWatch {
    netlink::socket sock;
    std::array<char, 8192> buffer{};
    explicit interfaceWatch(boost::asio::io_context& io) : sock(io) {}
};

std::shared_ptr<interfaceWatch> watchInterfaces(boost::asio::io_context& io) {
    auto w = std::make_shared<interfaceWatch>(io);
    boost::system::error_code ec;
    w->sock.open(netlink(AF_NETLINK, NETLINK_ROUTE), ec);
    if (ec) return nullptr;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    w->sock.bind(netlink::endpoint(&local, sizeof local, NETLINK_ROUTE), ec);
    if (!ec) w->sock.non_blocking(true, ec);
    if (ec) return nullptr;
    return w;
}

void awaitInterfaceChange(interfaceWatch& w, std::function<void(bool)> changed) {
    w.sock.async_wait(netlink::socket::wait_read, [&w, changed = std::move(changed)](boost::system::error_code ec) {
        if (ec) {
            changed(false);
            return;
        }
        // Every notice queued now is part of the same change; their contents do not matter, as the
        // receiver lists the interfaces afresh. A queue that overflowed (ENOBUFS) lost notices,
        // which may hide a change: that is a change too.
        for (int i = 0; i < 1024; ++i) {
            const ssize_t n = ::recv(w.sock.native_handle(), w.buffer.data(), w.buffer.size(), 0);
            if (n >= 0 || errno == ENOBUFS || errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                changed(false);
                return;
            }
            break;
        }
        changed(true);
    });
}
