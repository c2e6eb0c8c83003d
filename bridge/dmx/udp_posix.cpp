#include "dmx/udp.h"

boost::system::error_code bindExclusive(boost::asio::ip::udp::socket& sock, unsigned short port) {
    boost::system::error_code ec;
    sock.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return ec;
    sock.bind({boost::asio::ip::address_v4::any(), port}, ec);
    if (ec) sock.close();
    return ec;
}
