// Recognition of the two DMX datagrams the bridge accepts, as pure functions over the received bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "state/sources.h"

// The packet view, dmxData, is the source room's (state/sources.h).

// An ArtDmx packet: "Art-Net" at 0, OpCode 0x5000 low byte first at 8, at least 18 bytes. The universe
// is the whole 16-bit Port-Address (SubUni + 256 * Net); the data is the declared Length (offset 16,
// high byte first) cut to what arrived. Anything else gives nothing.
std::optional<dmxData> parseArtDmx(std::span<const std::uint8_t> datagram);

// An E1.31 data packet: at least 126 bytes, the ACN Packet Identifier at 4, the root vector
// VECTOR_ROOT_E131_DATA (4) at 18, the framing vector VECTOR_E131_DATA_PACKET (2) at 40, start code 0
// at 125. The vectors keep a universe discovery page (root vector 8), whose byte 125 is a universe
// number's low byte, from being read as data. The universe is at 113 (high byte first); the data is
// every byte from 126 to the end; CID, Source Name, Priority, Sequence Number and Options are passed
// on for the source rules (state/sources.h). No count is examined. Anything else gives nothing.
std::optional<dmxData> parseE131(std::span<const std::uint8_t> datagram);

// The universe whose multicast group the sACN receiver joins: the configured one, 1 when that is 0 or
// less.
std::int64_t sacnGroupUniverse(std::int64_t configured);

// The group 239.255.hi.lo of a universe, as a host-order IPv4 address; bits above 15 are dropped.
std::uint32_t sacnGroupAddress(std::int64_t universe);
