// The panel's listening socket: how each platform makes a taken port fail the bind.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

// Opens, binds and listens. The bind fails whenever another socket holds the port, so that a
// second bridge never serves beside the first one.
boost::system::error_code listenPanel(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& at);

// Keeps an accepted connection out of the programs this process starts (the browser launcher).
void keepFromChildren(boost::asio::ip::tcp::socket& socket);
