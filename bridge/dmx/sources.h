// The rules that decide which source drives the frame, as E1.31 asks of a receiver, over the fixed
// table of recent sources (state/sources.h). Pure: the caller holds the state mutex and passes the time.
//
// - A source is its protocol and universe with its E1.31 CID, or with the Art-Net sender's address.
// - E1.31: only sources at the highest priority present on the configured universe drive it; a
//   preview packet never does; a stream-terminated packet's values are ignored and its source leaves
//   the ranking at once; a packet whose sequence number is 0..19 behind the last one taken from its
//   source is late and ignored. Several sources at the same highest priority all drive: their
//   values are merged (state/sources.h, mergeSources).
// - A sender whose sequence number stays the same over unnumberedAfter packets in a row does not
//   number its packets (some software senders and small controllers send 0, or one fixed number,
//   for ever): its packets are taken whatever their number until the number moves again.
// - Art-Net has no priority: its senders rank at artnetPriority beside E1.31 sources.
// - A source silent for sourceLossTime has gone.
//
// Capacity: sourceCapacity rows. A new source takes a free row (never used, terminated or gone),
// else the row of the live source heard least recently among those of other universes than the
// configured one. When every row holds a live source of the configured universe, a newcomer of the
// configured universe that ranks above the lowest priority held there takes the row of that lowest
// priority (the one heard least recently among equals); any other newcomer is not tracked: its
// packets are counted in `untracked` and drive nothing. So a flood of made-up CIDs churns the rows of
// other universes and of the lowest priority, and a desk above the flood's priority always gets in.
#pragma once

#include <cstdint>

#include "dmx/datagram.h"
#include "state/sources.h"

// Packets in a row with one sequence number after which a sender counts as one that does not number
// its packets. Three, so that a numbering sender's packets delivered twice (the group joined on two
// interfaces that both carry them) never look like it.
inline constexpr std::uint8_t unnumberedAfter = 3;

// Records the packet in the table under its source and decides whether it drives the configured
// universe's frame. A packet of the configured universe that is taken (not late, not ending its
// stream) also lays its slots over its source's levels at the start address `address`. `taken`, when
// given, is set to the packet's row (left alone when the source found none).
sourceVerdict admitSource(sourceTable& table, const dmxData& d, std::int64_t configured, std::int64_t address,
                          instant at, const dmxSource** taken = nullptr);

// The row that holds the packet's source, or nullptr.
const dmxSource* findSource(const sourceTable& table, const dmxData& d);
