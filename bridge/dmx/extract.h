// Received DMX becomes the bridge's current eight-channel frame.
#pragma once

#include <cstdint>
#include <span>

#include "dmx/datagram.h"
#include "state/state.h"

// The eight slots from the 1-based start address; positions beyond the data are 0. Any address
// from 1 up to the int64 maximum is safe.
frame extractFrame(std::span<const std::uint8_t> slots, std::int64_t address);

// The frame after a packet: a channel whose slot the packet carries takes it, and is marked in
// carried (bit i for channel i); one that the packet does not reach keeps its value in current when
// carried marks it, and is 0 otherwise. Any address from 1 up to the int64 maximum is safe.
frame mergeFrame(const frame& current, std::uint8_t& carried, std::span<const std::uint8_t> slots,
                 std::int64_t address);

// Called by both receivers for every packet they accept (after counting it). The source rules
// (dmx/sources.h) record the packet, with its levels under its source, and decide whether it drives
// the configured universe. A packet that drives stamps lastIn and lastInUniverse; it, or a source of
// the configured universe that ends its stream, sets the channels to the merge of the sources that
// drive (state/sources.h, under the merge rule of the settings): a channel none of them has reached
// keeps its value, or is 0 when no packet has reached it since the universe or the start address
// changed. The frame goes to the uplink when it changed. With one source the frame is its values.
void onDMX(const dmxData& d);
