#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "dmx/udp.h"

boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port) {
    boost::system::error_code ec;
    sock.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return ec;
    sock.bind({boost::asio::ip::address_v4::any(), port}, ec);
    if (ec) sock.close();
    return ec;
}

boost::system::error_code multicastInterfaces(std::vector<boost::asio::ip::address_v4>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {errno, boost::system::system_category()};
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_UP) == 0) continue;
        // Linux leaves the MULTICAST flag off on lo, yet a group joined there is what receives a
        // sender on this same computer whose route for 224/4 goes through lo.
        if ((i->ifa_flags & (IFF_MULTICAST | IFF_LOOPBACK)) == 0) continue;
        sockaddr_in a{};
        std::memcpy(&a, i->ifa_addr, sizeof a);
        out.emplace_back(ntohl(a.sin_addr.s_addr));
    }
    freeifaddrs(list);
    return {};
}
