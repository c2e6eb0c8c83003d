// One accepted panel connection, served on its own: what the server runs for each client.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

// Reads the connection's requests one after another, answers each through the guard and its
// route, and closes the socket when the client ends, stalls in its headers, or breaks the protocol.
boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket);
