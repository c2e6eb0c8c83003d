// Received DMX becomes the bridge's current eight-channel frame.
#pragma once

#include <cstdint>
#include <span>

#include "dmx/datagram.h"
#include "state/state.h"

// Called by both receivers for every DMX packet they accept (after counting it). The source room
// (state/sources.h) places and admits the packet under its source, with its levels; the view of the
// table then says whether it drives the configured universe. A packet that drives stamps lastIn and
// lastInUniverse; it, or a source of the configured universe that ends its stream, sets the
// channels to the view's merge (under the merge rule of the settings): a channel none of the
// driving sources has reached at the start address is 0. When no source drives any more, the
// channels keep their values. The frame goes to the uplink when it changed. With one source the
// frame is its values. Every DMX packet placed (of any universe) stamps lastDmx, for the desk lost.
void onDMX(const dmxData& d);
