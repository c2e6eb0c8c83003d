// The sACN (E1.31) receiver: UDP 5568, the multicast groups of the configured universe and of
// universe discovery (64214) on every interface, or on the chosen network's only
// (state/listening.h), and unicast.
#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <vector>

// How often the receiver lists the interfaces, to join the group on one that came up, where it is
// not told of their changes (dmx/ifwatch.h), and while a join is refused. A change of the configured
// universe is followed at once: the receiver is told of every change of the settings.
inline constexpr std::chrono::seconds interfaceCheckEvery{2};

// What changes the group memberships: the socket is a member of joinedGroup on each address of
// joined; it should be a member of group on each address of current. On a change of group every
// membership is left; otherwise those on the interfaces that went. The group is joined again on every
// current address at each listing: a repeated join of a membership that stands is refused as "in use"
// and changes nothing, while one that the system dropped with its device (a cable or an adapter
// gone and back with the same address between two listings) is restored.
struct membershipPlan {
    std::vector<boost::asio::ip::address_v4> leave;  // of joinedGroup
    std::vector<boost::asio::ip::address_v4> join;   // of group
};
membershipPlan planMembership(const std::vector<boost::asio::ip::address_v4>& joined,
                              boost::asio::ip::address_v4 joinedGroup,
                              const std::vector<boost::asio::ip::address_v4>& current,
                              boost::asio::ip::address_v4 group);

void listenSACN();
