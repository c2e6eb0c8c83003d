// The rules that decide which source drives the frame, as E1.31 asks of a receiver, over the fixed
// table of recent sources (state/sources.h). Pure: the caller holds the state mutex and passes the time.
//
// - A source is its protocol and universe with its E1.31 CID, or with the Art-Net sender's address.
// - E1.31: only sources at the highest priority present on the configured universe drive it; a
//   preview packet never does; a stream-terminated packet's values are ignored and its source leaves
//   the ranking at once; a packet whose sequence number is 0..19 behind the last one taken from its
//   source is late and ignored. Several sources at the same highest priority each drive in turn.
// - Art-Net has no priority: every ArtDmx of the configured universe drives (newest wins).
// - A source silent for sourceLossTime has gone.
//
// Capacity: sourceCapacity rows. A new source takes a free row (never used, terminated or gone),
// else the row of the live source heard least recently among those of other universes than the
// configured one. When every row holds a live source of the configured universe, the new source is
// not tracked: its packets are counted in `untracked` and drive nothing. So a flood of made-up CIDs
// can only churn the rows of other universes; the sources of the configured universe keep theirs.
#pragma once

#include <cstdint>

#include "dmx/datagram.h"
#include "state/sources.h"

// Records the packet in the table under its source and decides whether it drives the configured
// universe's frame.
sourceVerdict admitSource(sourceTable& table, const dmxData& d, std::int64_t configured, instant at);

// The row that holds the packet's source, or nullptr.
const dmxSource* findSource(const sourceTable& table, const dmxData& d);
