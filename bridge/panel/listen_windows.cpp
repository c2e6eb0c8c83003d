// Boost.Asio first: it brings winsock2.h.
#include "panel/listen.h"

boost::system::error_code listenPanel(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& at) {
    boost::system::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (ec) return ec;
    // Never SO_REUSEADDR here: on Windows it lets a second socket take a port in use. Exclusive use
    // also keeps any other program from binding beside the panel.
    const BOOL on = TRUE;
    if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0)
        return {WSAGetLastError(), boost::system::system_category()};
    acceptor.bind(at, ec);
    if (ec) return ec;
    acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    return ec;
}

// Child processes receive only the handles named in their start-up list (see runProcess).
void keepFromChildren(boost::asio::ip::tcp::socket&) {}
