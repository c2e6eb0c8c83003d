#include "panel/listen.h"

#include <boost/asio/detail/socket_option.hpp>


boost::system::error_code listenPanel(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& at) {
    boost::system::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (ec) return ec;
    // Never SO_REUSEADDR here: on Windows it lets a second socket take a port in use. Exclusive use
    // also keeps any other program from binding beside the panel.
    using exclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(exclusiveAddressUse(true), ec);
    if (ec) return ec;
    acceptor.bind(at, ec);
    if (ec) return ec;
    acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    return ec;
}

// Child processes receive only the handles named in their start-up list (see runProcess).
void keepFromChildren(boost::asio::ip::tcp::socket&) {}
