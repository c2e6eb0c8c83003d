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

// What a packet may do, decided by admitSource. Only `drive` changes the frame.
enum class sourceVerdict : std::uint8_t {
    drive,
    otherUniverse,
    lowerPriority,
    preview,
    terminated,
    late,
    untracked,
};

// Records the packet in the table under its source and decides whether it drives the configured
// universe's frame.
sourceVerdict admitSource(sourceTable& table, const dmxData& d, std::int64_t configured, instant at);

// The row is a source heard within sourceLossTime that has not terminated its stream.
bool liveSource(const dmxSource& row, instant at);

// The highest priority among the live E1.31 sources of the universe that send live data (preview
// excluded); -1 when there is none.
int topPriority(const sourceTable& table, std::int64_t universe, instant at);

// Why a live row does or does not drive the configured universe, as the panel shows it: `drive`,
// `otherUniverse`, `lowerPriority`, `preview` or `terminated` (for a row that ended its stream and
// has not been reused; it is no longer live).
sourceVerdict sourceStatus(const sourceTable& table, const dmxSource& row, std::int64_t configured,
                           instant at);

// How many live sources drive the configured universe in turn: the Art-Net senders and the E1.31
// sources at the top priority. More than one means the frame flips between them.
int sourcesAtTop(const sourceTable& table, std::int64_t configured, instant at);

// Packets per second of the row: those of the last complete second.
std::int64_t packetsPerSecond(const dmxSource& row, instant at);
