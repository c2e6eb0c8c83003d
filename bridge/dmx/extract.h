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
// (dmx/sources.h) record the packet and decide whether it drives the configured universe; a packet
// that drives stamps lastIn and lastInUniverse, sets the channels that its slots reach (the others
// keep their values, or are 0 when no packet has reached them since the universe or the start address
// changed), and hands the frame to the uplink when it changed.
void onDMX(const dmxData& d);
