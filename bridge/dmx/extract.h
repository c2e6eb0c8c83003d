// Received DMX becomes the bridge's current eight-channel frame.
#pragma once

#include <cstdint>
#include <span>

#include "dmx/datagram.h"
#include "state/state.h"

// Called by both receivers for every packet they accept (after counting it). The source rules
// (dmx/sources.h) record the packet, with its levels under its source, and decide whether it drives
// the configured universe. A packet that drives stamps lastIn and lastInUniverse; it, or a source of
// the configured universe that ends its stream, sets the channels to the merge of the sources that
// drive (state/sources.h, under the merge rule of the settings): a channel none of them has reached
// at the start address is 0. When no source drives any more, the channels keep their values. The
// frame goes to the uplink when it changed. With one source the frame is its values.
void onDMX(const dmxData& d);
