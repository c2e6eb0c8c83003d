#include "dmx/artnet.h"

#include "dmx/datagram.h"
#include "dmx/receive.h"
#include "dmx/udp.h"
#include "state/state.h"

void listenArtNet() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket sock(io);
    // No address reuse: a desk's unicast reaches one socket of a port only, so sharing 6454 with
    // another lighting program would silently split the packets between the two.
    if (bindExclusive(sock, 6454)) {
        std::lock_guard lock(state.mu);
        state.listenErr = withListenFailure(state.listenErr, receiver::artnet);
        return;
    }
    receiveForever(sock, parseArtDmx, state.artnetCount);
}
