#include "dmx/artnet.h"

#include <mutex>
#include <vector>

#include "dmx/artpoll.h"
#include "dmx/datagram.h"
#include "common/netif.h"
#include "dmx/receive.h"
#include "dmx/udp.h"
#include "state/interfaces.h"
#include "state/state.h"

void listenArtNet() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket sock(io);
    // No address reuse: a desk's unicast reaches one socket of a port only, so sharing 6454 with
    // another lighting program would silently split the packets between the two.
    openWhenFree([&] { return bindExclusive(sock, artNetPort); }, receiver::artnet);
    replyLimit limit;
    std::uint32_t replies = 0;
    std::vector<ifaceAddress> ifaces;
    instant listedAt = never;
    listenScope listedScope;
    // A poll that the unicast limits hold back may be answered by a directed broadcast.
    boost::system::error_code noBroadcast;
    sock.set_option(boost::asio::socket_base::broadcast(true), noBroadcast);
    // Polls are answered from this same socket, so that the reply leaves from port 6454 as the
    // protocol wants. The limits are checked first: a refused poll costs no send.
    const otherDatagram answerPolls = [&](std::span<const std::uint8_t> d, const boost::asio::ip::udp::endpoint& from) {
        if (!isArtPoll(d) || !from.address().is_v4()) return;
        const boost::asio::ip::address_v4 poller = from.address().to_v4();
        if (!answerablePoller(poller)) return;
        const instant at = now();
        listenScope scope;
        {
            std::lock_guard lock(state.mu);
            scope = state.listening;
        }
        // The shared listing, at most a second old: interfaces come and go (a cable plugged in after
        // start). Kept here for that second, so that a flood of polls costs no copy of it per poll.
        // With a chosen network (the only one whose polls get here) it is that network's addresses
        // alone: the reply names one of them and a broadcast answer stays on it.
        if (listedAt == never || at - listedAt >= interfaceListAge || scope != listedScope) {
            ifaces = listedInterfaces();
            if (!scope.all) std::erase_if(ifaces, [&](const ifaceAddress& a) { return a.index != scope.index; });
            listedAt = at;
            listedScope = scope;
        }
        const pollReply route = spendReplySlot(limit, ifaces, poller, at);
        if (route.how == pollReply::kind::none) return;
        pollSnapshot s;
        {
            std::lock_guard lock(state.mu);
            s.universe = state.cfg.Universe;
            s.receiving = receivingNow(state.lastIn, state.lastInUniverse, s.universe, at);
        }
        s.replyNumber = ++replies;
        const artPollReplyBytes reply = artPollReply(s, ifaces, poller);
        // A failed send (the poller's network gone) changes nothing: the next read follows.
        boost::system::error_code ignored;
        sock.send_to(boost::asio::buffer(reply), boost::asio::ip::udp::endpoint(route.to, artNetPort), 0, ignored);
    };
    receiveForever(sock, parseArtDmx, state.artnetCount, state.otherNetworkArtnet, answerPolls);
}
