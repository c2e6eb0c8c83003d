// What the two receivers need from the platform's UDP sockets beyond Boost.Asio's portable calls.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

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
