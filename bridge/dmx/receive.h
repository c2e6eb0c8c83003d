// What the Art-Net and sACN receivers share: the read loop and the operator's start-up messages.
#pragma once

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

// listenErr after a receiver's start-up failure. The two receivers start at the same time, so either
// may fail first; the text reads Art-Net first, then sACN, whatever the order.
std::string withListenFailure(std::string_view current, receiver failed);

using datagramParser = std::optional<dmxData> (*)(std::span<const std::uint8_t>);

// What a receiver does with a datagram that its parser refused, given its sender: the Art-Net
// receiver answers polls there. It runs on the receiver's task, between two reads.
using otherDatagram =
    std::function<void(std::span<const std::uint8_t>, const boost::asio::ip::udp::endpoint& sender)>;

// The receivers' endless loop: one buffer for the whole run, a blocking read, no pause. An accepted
// datagram is counted in count (a field of state, touched under its mutex only) and then handed to
// onDMX; a datagram that parse refuses goes to other (when given), and a failed read is skipped.
[[noreturn]] void receiveForever(boost::asio::ip::udp::socket& sock, datagramParser parse,
                                 std::int64_t& count, const otherDatagram& other = nullptr);
