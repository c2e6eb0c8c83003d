#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/app.h"

namespace asio = boost::asio;

bool panelAnswers(unsigned short port, int timeoutMs) {
    asio::io_context io;
    asio::ip::tcp::socket sock(io);
    asio::steady_timer timer(io, std::chrono::milliseconds(timeoutMs));
    bool connected = false;
    sock.async_connect({asio::ip::make_address_v4("127.0.0.1"), port}, [&](const boost::system::error_code& ec) {
        connected = !ec;
        timer.cancel();
    });
    timer.async_wait([&](const boost::system::error_code& ec) {
        if (!ec) sock.close();
    });
    io.run();
    boost::system::error_code ignored;
    sock.close(ignored);
    return connected;
}
