// What the two receivers need from the platform's UDP sockets beyond Boost.Asio's portable calls.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Opens sock and binds it to 0.0.0.0:port so that the port is held by this socket alone: it fails
// when another socket holds the port, and no socket opened later can share it. On POSIX that is a bind
// without SO_REUSEADDR. On Windows it also needs SO_EXCLUSIVEADDRUSE: a socket bound without options
// can otherwise be joined on its port by a later one that sets SO_REUSEADDR (another program of the
// same user), which then takes datagrams meant for this one. Where another program holds the port on
// one specific address only, Windows refuses the exclusive wildcard bind but takes a plain one, which
// still receives everything not addressed to that program's address; the bind then falls back to
// that (see udp_windows.cpp). On Windows a datagram sent from the
// socket (an Art-Net poll reply) to a host that has gone would also make a later read fail with the
// returning ICMP error; the socket is told to drop those, so that what it sends never disturbs its reads.
boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port);

// One slot of a read: larger than any valid packet of either protocol (530 and 638 bytes). A
// longer datagram is cut to its first bytes by POSIX, and is skipped or parsed as those bytes.
inline constexpr std::size_t datagramCapacity = 2048;
// The most datagrams one read takes.
inline constexpr std::size_t receiveBatchMax = 32;

// The receivers' one block of datagram buffers, allocated once for the whole run: the datagrams of
// one read, in the order they arrived, with their lengths and senders. Its slots together have room
// for the largest UDP datagram, which is what a read that takes one datagram is given: on Windows a
// read that does not fit fails with WSAEMSGSIZE, and such a failure of an overlapped read has been
// seen to complete twice under Wine, the second time on freed memory. A block is made without
// clearing it (make_unique_for_overwrite): the reads write what is read, and the memory of the slots
// no datagram has reached yet is never touched.
struct receiveBlock {
    std::array<std::uint8_t, datagramCapacity * receiveBatchMax> bytes;
    std::array<std::size_t, receiveBatchMax> size;
    std::array<boost::asio::ip::udp::endpoint, receiveBatchMax> sender;
    // The index of the interface each datagram arrived on (askArrivalInterface), 0 when the system
    // did not say.
    std::array<std::uint32_t, receiveBatchMax> arrival;

    std::uint8_t* slot(std::size_t i) { return bytes.data() + i * datagramCapacity; }
    std::span<const std::uint8_t> datagram(std::size_t i) const {
        return {bytes.data() + i * datagramCapacity, size[i]};
    }
};
static_assert(datagramCapacity * receiveBatchMax >= 65507, "room for the largest UDP datagram");

// Asks the system to report, with each datagram read from sock, the interface it arrived on
// (IP_PKTINFO on both platforms; on Windows the reads then go through WSARecvMsg). Where it is
// refused, reads report 0, which a chosen network does not take.
boost::system::error_code askArrivalInterface(boost::asio::ip::udp::socket& sock);

// Waits for the next datagram on sock, then takes those already queued behind it, up to
// receiveBatchMax (on POSIX one recvmmsg; on Windows one datagram per read), into block. Returns how
// many it took; 0 after a failed read.
std::size_t receiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block);

// The same on sock's executor: done(n) runs there once datagrams have come and been taken into
// block (without waiting: n is 0 where none was there after all, or the read failed).
void asyncReceiveBatch(boost::asio::ip::udp::socket& sock, receiveBlock& block, std::function<void(std::size_t)> done);
