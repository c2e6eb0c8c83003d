// What the Art-Net and sACN receivers share: the read loop and the operator's start-up messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dmx/datagram.h"
#include "dmx/udp.h"

inline constexpr std::string_view artnetPortBusy =
    "Art-Net : le port 6454 est déjà utilisé sur cet ordinateur (un autre logiciel lumière ?).";
inline constexpr std::string_view sacnPortBusy =
    "sACN : le port 5568 est déjà utilisé sur cet ordinateur (un autre logiciel lumière ?).";

enum class receiver { artnet, sacn };

inline constexpr unsigned short sacnPort = 5568;

// A receiver that cannot open its port at start tries again for this long before it reports: when
// two bridges start at the same moment, the one that loses the panel port may hold the UDP ports for
// a moment before it ends, and the one that stays must not be left deaf by that.
inline constexpr std::chrono::seconds portRetryTime{5};
inline constexpr std::chrono::milliseconds portRetryPause{100};

// Calls open until it succeeds or portRetryTime has passed; the last outcome.
boost::system::error_code retryWhileBusy(const std::function<boost::system::error_code()>& open);

// After the start retries, a port still held by another program is tried again this often, for as
// long as it takes: the bridge takes the port back by itself once that program is closed.
inline constexpr std::chrono::seconds portRetryEvery{2};

// Opens the receiver's port with open: retries as retryWhileBusy does; if the port stays busy, says
// so in listenErr (and the events) and tries again every portRetryEvery, sleeping between tries, until
// open succeeds; then takes its sentence out of listenErr again. Returns once open has succeeded.
void openWhenFree(const std::function<boost::system::error_code()>& open, receiver r);

// Asks for a receive buffer of a few thousand datagrams (see receive.cpp).
void askForRoom(boost::asio::ip::udp::socket& sock);

// listenErr after a receiver's start-up failure. The two receivers start at the same time, so either
// may fail first; the text reads Art-Net first, then sACN, whatever the order.
std::string withListenFailure(std::string_view current, receiver failed);

// listenErr once that receiver has its port: the other receiver's sentence, if any, alone.
std::string withoutListenFailure(std::string_view current, receiver freed);

using datagramParser = std::optional<dmxData> (*)(std::span<const std::uint8_t>);

// What a receiver does with a datagram that its parser refused, given its sender: the Art-Net
// receiver answers polls there. It runs on the receiver's task, between two reads.
using otherDatagram = std::function<void(std::span<const std::uint8_t>, const boost::asio::ip::udp::endpoint& sender)>;

// An accepted datagram: counted in count (a field of state, touched under its mutex only), then
// handed to onDMX with its sender.
void passDMX(dmxData d, const boost::asio::ip::udp::endpoint& sender, std::int64_t& count);

// The first n datagrams of block, as one read took them: in arrival order, each one as if read
// alone. One that arrived on a network other than the one chosen (state/listening.h) is only
// counted in elsewhere (a field of state); of the others, an accepted one is taken (passDMX) and one
// that parse refuses handed to other (when given).
void dispatchDatagrams(const receiveBlock& block, std::size_t n, datagramParser parse, std::int64_t& count,
                       std::int64_t& elsewhere, const otherDatagram& other = nullptr);

// The receivers' endless loop: one block of buffers for the whole run, a blocking read of as many
// datagrams as are queued (receiveBatch), no pause, each batch taken by dispatchDatagrams; a failed read
// is skipped.
[[noreturn]] void receiveForever(boost::asio::ip::udp::socket& sock, datagramParser parse, std::int64_t& count,
                                 std::int64_t& elsewhere, const otherDatagram& other = nullptr);
