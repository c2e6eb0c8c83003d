#include "dmx/sacn.h"

#include <vector>

#include "dmx/datagram.h"
#include "common/netif.h"
#include "dmx/receive.h"
#include "dmx/udp.h"
#include "state/state.h"

namespace {

namespace ip = boost::asio::ip;
constexpr unsigned short sacnPort = 5568;

// A second membership of the same group on the same interface (an interface listed with two
// addresses, or one that the system's choice already covered) is refused as "address in use"
// (EADDRINUSE, WSAEADDRINUSE 10048); the socket is a member all the same.
bool joinedOrMember(const boost::system::error_code& ec) {
    return !ec || ec == boost::asio::error::address_in_use;
}

// The IPv4 addresses of the interfaces that are up and can take part in multicast, loopback
// included. Linux leaves the MULTICAST flag off on lo, yet a group joined there is what receives a
// sender on this same computer whose route for 224/4 goes through lo.
boost::system::error_code multicastInterfaces(std::vector<ip::address_v4>& out) {
    out.clear();
    std::vector<ifaceAddress> all;
    if (const boost::system::error_code ec = interfaceAddresses(all)) return ec;
    for (const ifaceAddress& a : all) {
        if (a.length != 4 || !a.up || !(a.multicast || a.loopback)) continue;
        out.push_back(a.v4());
    }
    return {};
}

// Bound to 0.0.0.0:5568 with address reuse, so that other sACN receivers on this computer can listen
// too; it also takes datagrams sent straight to this computer. The group is joined on every interface
// that can do multicast: the system alone would choose the interface of the default route, and a
// computer on the venue's Wi-Fi and on the lighting network's cable would not hear a desk on the cable.
boost::system::error_code openMulticast(ip::udp::socket& sock, ip::address_v4 group) {
    boost::system::error_code ec;
    sock.open(ip::udp::v4(), ec);
    if (ec) return ec;
    sock.set_option(ip::udp::socket::reuse_address(true), ec);
    if (!ec) sock.bind({ip::address_v4::any(), sacnPort}, ec);
    if (ec) {
        sock.close();
        return ec;
    }
    // Loopback stays on (the default of both platforms, set here on purpose). On Windows this option
    // decides whether this socket receives multicast sent from this same computer, such as a software
    // desk on the operator's laptop; on POSIX it only concerns sending, which this socket never does.
    // Where it cannot be set the default stands, so a failure changes nothing.
    boost::system::error_code ignored;
    sock.set_option(ip::multicast::enable_loopback(true), ignored);

    bool member = false;
    std::vector<ip::address_v4> ifaces;
    if (!multicastInterfaces(ifaces) && !ifaces.empty()) {
        for (const ip::address_v4& at : ifaces) {
            sock.set_option(ip::multicast::join_group(group, at), ec);
            if (joinedOrMember(ec)) member = true;
        }
    } else {
        sock.set_option(ip::multicast::join_group(group), ec);  // the system's choice of interface
        member = joinedOrMember(ec);
    }
    if (!member) {
        sock.close();
        return ec;  // the refusal of the last join
    }
    return {};
}

}  // namespace

void listenSACN() {
    std::int64_t configured = 0;
    {
        std::lock_guard lock(state.mu);
        configured = state.cfg.Universe;
    }
    const ip::address_v4 group(sacnGroupAddress(sacnGroupUniverse(configured)));

    boost::asio::io_context io;
    ip::udp::socket sock(io);
    // Without a multicast socket, the plain one still takes what is sent straight to this computer.
    if (openMulticast(sock, group) && bindExclusive(sock, sacnPort)) {
        std::lock_guard lock(state.mu);
        state.listenErr = withListenFailure(state.listenErr, receiver::sacn);
        return;
    }
    receiveForever(sock, parseE131, state.sacnCount);
}
