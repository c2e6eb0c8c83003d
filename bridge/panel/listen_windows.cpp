#include "panel/listen.h"

#include <boost/asio/detail/socket_option.hpp>


namespace {

using exclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

boost::system::error_code bindAndListen(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& at, bool exclusive) {
    boost::system::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (ec) return ec;
    if (exclusive) acceptor.set_option(exclusiveAddressUse(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) acceptor.close();
    return ec;
}

}  // namespace

boost::system::error_code listenPanel(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& at) {
    // Never SO_REUSEADDR here: on Windows it lets a second socket take a port in use. Exclusive use
    // also keeps any other program from binding beside the panel.
    //
    // But Winsock documents that a port bound with SO_EXCLUSIVEADDRUSE cannot be bound again with it
    // until the connections accepted there are inactive, a connection in TIME_WAIT after its active
    // graceful close included. The bridge that ends after "Quitter" closes the browser's open
    // connections itself, so they wait in TIME_WAIT (minutes) on 127.0.0.1:6460, and an exclusive
    // bind of a bridge started right after would fail: it would take itself for the second one and
    // hand over to nobody. A bind without options is not refused by those leftovers, and is still
    // refused (WSAEADDRINUSE) beside a socket that holds 127.0.0.1:6460, with or without
    // SO_EXCLUSIVEADDRUSE, or 0.0.0.0:6460 exclusively (Winsock's table of bind outcomes), so a second
    // bridge still cannot serve beside the first. Exclusive first, the plain bind when refused.
    boost::system::error_code ec = bindAndListen(acceptor, at, true);
    if (ec) ec = bindAndListen(acceptor, at, false);
    return ec;
}

// Child processes receive only the handles named in their start-up list (see runProcess).
void keepFromChildren(boost::asio::ip::tcp::socket&) {}
