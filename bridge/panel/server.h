// The control panel's HTTP server on 127.0.0.1:6460.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

// Reads one accepted connection's requests one after another, answers each through the guard and
// its route, and closes the socket when the client ends, stalls in its headers, or breaks the
// protocol.
boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket);

// Serves the panel on the calling thread; never returns (the end of serving ends the process, and
// opens the panel of whatever holds its port, unless `quiet`).
void serve(bool quiet = false);
