// E1.31 universe discovery: the packet a source sends every 10 s to universe 64214
// (239.255.250.214) listing every universe it sends, as a validated view over the received bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state/discovered.h"

inline constexpr std::uint16_t discoveryUniverse = 64214;

// Layout (offsets in bytes; E1.31's field names):
//   0 Preamble Size, 2 Post-amble Size, 4 ACN Packet Identifier, 16 root flags and length
//   (0x7 and size - 16), 18 root vector 0x00000008 (VECTOR_ROOT_E131_EXTENDED), 22 CID,
//   38 framing flags and length (size - 38), 40 framing vector 0x00000002
//   (VECTOR_E131_EXTENDED_DISCOVERY), 44 Source Name (64), 108 reserved (4),
//   112 discovery flags and length (size - 112), 114 vector 0x00000001
//   (VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST), 118 Page, 119 Last Page, 120 the universes,
//   2 bytes each, high byte first, in ascending order, at most 512.
inline constexpr std::size_t discoveryListAt = 120;

enum class discoveryError : std::uint8_t {
    none,
    notDiscovery,      // another datagram: no identifier, or other vectors (not counted)
    badLength,         // a layer's length disagrees with the others or with what arrived
    pageAboveLast,     // Page greater than Last Page
    unsorted,          // the universes are not in strictly ascending order
    tooManyUniverses,  // more than 512, or more bytes than the lengths hold
};

// Checks the datagram and, when it is a well-formed discovery packet (none), fills out with views
// into it (the sender is left to the receiver). Only the identifier and the three vectors make a
// datagram a discovery packet; every other error is a malformed one, which the receiver drops and
// counts.
discoveryError parseE131Discovery(std::span<const std::uint8_t> datagram, universeOffer& out);

// The error's name, for the tests and the fuzz target's messages.
std::string_view discoveryErrorName(discoveryError e);
