// Recognition of the two DMX datagrams the bridge accepts, as pure functions over the received bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "state/sources.h"

// E1.31 framing options (byte 112).
inline constexpr std::uint8_t e131Preview = 0x80;     // data for visualisers, never for live output
inline constexpr std::uint8_t e131Terminated = 0x40;  // the source ends this universe's stream

// What a receiver hands to onDMX: the universe and a view into the datagram (no copy), slot 1 first,
// and who sent it. Views point into the receiver's buffer and are read before its next datagram.
struct dmxData {
    std::int64_t universe = 0;
    std::span<const std::uint8_t> slots;
    dmxProtocol protocol = dmxProtocol::artnet;
    std::uint32_t sender = 0;  // the datagram's IPv4 source address, host order (set by the receiver)
    // E1.31 only.
    std::array<std::uint8_t, 16> cid{};  // bytes 22-37
    std::span<const std::uint8_t> name;  // Source Name, bytes 44-107 as sent
    std::uint8_t priority = 0;           // byte 108
    std::uint8_t sequence = 0;           // byte 111
    std::uint8_t options = 0;            // byte 112
};

// An ArtDmx packet: "Art-Net" at 0, OpCode 0x5000 low byte first at 8, at least 18 bytes. The universe
// is the whole 16-bit Port-Address (SubUni + 256 * Net); the data is the declared Length (offset 16,
// high byte first) cut to what arrived. Anything else gives nothing.
std::optional<dmxData> parseArtDmx(std::span<const std::uint8_t> datagram);

// An E1.31 data packet: at least 126 bytes, the ACN Packet Identifier at 4, start code 0 at 125. The
// universe is at 113 (high byte first); the data is every byte from 126 to the end; CID, Source Name,
// Priority, Sequence Number and Options are passed on for the source rules (dmx/sources.h). No vector
// or count is examined. Anything else gives nothing.
std::optional<dmxData> parseE131(std::span<const std::uint8_t> datagram);

// The universe whose multicast group the sACN receiver joins: the configured one, 1 when that is 0 or
// less.
std::int64_t sacnGroupUniverse(std::int64_t configured);

// The group 239.255.hi.lo of a universe, as a host-order IPv4 address; bits above 15 are dropped.
std::uint32_t sacnGroupAddress(std::int64_t universe);
