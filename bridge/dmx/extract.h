// Received DMX becomes the bridge's current eight-channel frame.
#pragma once

#include <cstdint>
#include <span>

#include "state/state.h"

// The eight slots from the 1-based start address; positions beyond the data are 0. Any address
// from 1 up to the int64 maximum is safe.
frame extractFrame(std::span<const std::uint8_t> slots, std::int64_t address);

// Called by both receivers for every packet they accept (after counting it). Keeps the configured
// universe only; stamps lastIn and lastInUniverse, stores the frame in state, and hands it to the
// uplink when changed.
void onDMX(std::int64_t universe, std::span<const std::uint8_t> slots);
