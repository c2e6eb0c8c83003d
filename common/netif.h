// This computer's interface addresses, as the platform lists them: the one enumeration behind the
// panel's address list, the sACN receiver's multicast joins and the Art-Net poll replies.
#pragma once

#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One unicast address of one interface.
struct ifaceAddress {
    std::array<std::uint8_t, 16> octets{};  // network order; an IPv4 address fills the first 4
    std::uint8_t length = 4;                // 4 (IPv4) or 16 (IPv6)
    std::uint8_t prefix = 0;                // on-link prefix length in bits (a /24 gives 24)
    bool up = false;                        // the interface is up
    bool loopback = false;
    bool multicast = false;   // the interface can take part in multicast
    std::uint32_t index = 0;  // the interface's index (IPv4's, on Windows), as datagrams report it
    std::string name;         // as the system shows it to the user: "eth0", "Wi-Fi", "Ethernet 2"

    std::span<const std::uint8_t> bytes() const { return {octets.data(), length}; }
    // The IPv4 address (length 4 only).
    boost::asio::ip::address_v4 v4() const {
        return boost::asio::ip::address_v4({octets[0], octets[1], octets[2], octets[3]});
    }
};

// Every IPv4 and IPv6 unicast address of every interface, in the system's order, one entry per
// address (an interface with two addresses appears twice), down interfaces included. An error when
// the platform cannot list them.
boost::system::error_code interfaceAddresses(std::vector<ifaceAddress>& out);

// The on-link prefix length of a netmask given in network order (255.255.255.0 gives 24): the
// leading one bits, counted up to the first zero.
std::uint8_t prefixLength(std::span<const std::uint8_t> mask);
