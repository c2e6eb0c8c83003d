#include "dmx/receive.h"

#include <memory>
#include <mutex>
#include <thread>

#include "dmx/artpoll.h"
#include "dmx/extract.h"
#include "state/interfaces.h"
#include "state/state.h"

namespace {
constexpr int receiveBufferBytes = 4 * 1024 * 1024;
}  // namespace

std::string withListenFailure(std::string_view current, receiver failed) {
    const std::string_view mine = failed == receiver::artnet ? artnetPortBusy : sacnPortBusy;
    if (current.empty()) return std::string(mine);
    std::string text;
    if (failed == receiver::artnet) {
        text.append(mine).append(" ").append(current);
    } else {
        text.append(current).append(" ").append(mine);
    }
    return text;
}

std::string withoutListenFailure(std::string_view current, receiver freed) {
    const std::string_view mine = freed == receiver::artnet ? artnetPortBusy : sacnPortBusy;
    std::string text(current);
    const auto at = text.find(mine);
    if (at == std::string::npos) return text;
    std::size_t from = at;
    std::size_t to = at + mine.size();
    if (to < text.size() && text[to] == ' ') {
        ++to;
    } else if (from > 0 && text[from - 1] == ' ') {
        --from;
    }
    text.erase(from, to - from);
    return text;
}

void openWhenFree(const std::function<boost::system::error_code()>& open, receiver r) {
    if (!retryWhileBusy(open)) return;
    bridgeEvent e;
    e.protocol = r == receiver::artnet ? dmxProtocol::artnet : dmxProtocol::sacn;
    e.number = r == receiver::artnet ? artNetPort : sacnPort;
    {
        std::lock_guard lock(state.mu);
        state.listenErr = withListenFailure(state.listenErr, r);
        e.kind = eventKind::portBusy;
        e.at = now();
        addEvent(state.events, e);
    }
    // A plain sleep between tries on the receiver's own thread: nothing else runs here until the
    // port is had, and a try is one failed bind.
    do {
        std::this_thread::sleep_for(portRetryEvery);
    } while (open());
    std::lock_guard lock(state.mu);
    state.listenErr = withoutListenFailure(state.listenErr, r);
    e.kind = eventKind::portFreed;
    e.at = now();
    addEvent(state.events, e);
}

boost::system::error_code retryWhileBusy(const std::function<boost::system::error_code()>& open) {
    const instant until = now() + portRetryTime;
    for (;;) {
        const boost::system::error_code ec = open();
        if (!ec || now() >= until) return ec;
        std::this_thread::sleep_for(portRetryPause);
    }
}

void askForRoom(boost::asio::ip::udp::socket& sock) {
    // A desk sends many universes; the default receive buffer holds only a few hundred datagrams,
    // so any pause of this thread (another task on the same core, the system) would drop some of the
    // configured universe under load. Ask for room for a few thousand; the system may grant less.
    boost::system::error_code ignored;
    sock.set_option(boost::asio::socket_base::receive_buffer_size(receiveBufferBytes), ignored);
}

void passDMX(dmxData d, const boost::asio::ip::udp::endpoint& sender, std::int64_t& count) {
    {
        std::lock_guard lock(state.mu);
        ++count;
    }
    if (sender.address().is_v4()) d.sender = sender.address().to_v4().to_uint();
    onDMX(d);
}

void dispatchDatagrams(const receiveBlock& block, std::size_t n, datagramParser parse, std::int64_t& count,
                       std::int64_t& elsewhere, const otherDatagram& other) {
    if (n == 0) return;
    const listenScope scope = currentScope();
    std::int64_t ignored = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!inScope(scope, block.arrival[i])) {
            ++ignored;
            continue;
        }
        const std::span<const std::uint8_t> datagram = block.datagram(i);
        std::optional<dmxData> d = parse(datagram);
        if (d) {
            d->arrival = block.arrival[i];
            passDMX(*d, block.sender[i], count);
        } else if (other) {
            other(datagram, block.sender[i]);
        }
    }
    if (ignored != 0) {
        std::lock_guard lock(state.mu);
        elsewhere += ignored;
    }
}

void receiveForever(boost::asio::ip::udp::socket& sock, datagramParser parse, std::int64_t& count,
                    std::int64_t& elsewhere, const otherDatagram& other) {
    const auto block = std::make_unique_for_overwrite<receiveBlock>();  // the reads fill it (dmx/udp.h)
    askForRoom(sock);
    askArrivalInterface(sock);
    for (;;) dispatchDatagrams(*block, receiveBatch(sock, *block), parse, count, elsewhere, other);
}
