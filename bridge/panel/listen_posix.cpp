#include "panel/listen.h"

#include <fcntl.h>

namespace {
// posix_spawn hands every descriptor without close-on-exec to the child: without it the browser,
// started through xdg-open, would keep the panel's port open after the bridge is gone.
template <class S>
void closeOnExec(S& s) {
    const int fd = s.native_handle();
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
}  // namespace

boost::system::error_code listenPanel(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& at) {
    boost::system::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (ec) return ec;
    closeOnExec(acceptor);
    // Here SO_REUSEADDR only lets the bind pass over connections of an earlier bridge that linger
    // in TIME_WAIT (a restart right after "Quitter"); a socket that listens on the port, or that is
    // bound to it without this option, still makes the bind fail.
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (ec) return ec;
    acceptor.bind(at, ec);
    if (ec) return ec;
    acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    return ec;
}

void keepFromChildren(boost::asio::ip::tcp::socket& socket) { closeOnExec(socket); }
