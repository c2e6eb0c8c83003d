// The DMX sources the bridge has heard lately: a fixed table inside the shared record, so that the
// panel can copy it under the mutex and the receivers never allocate for it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "state/clock.h"

// Eight channel values of one source, in the order of the frame.
using frameLevels = std::array<std::uint8_t, 8>;

enum class dmxProtocol : std::uint8_t { artnet, sacn };

// "artnet" or "sacn", as the panel's documents write it.
inline const char* protocolName(dmxProtocol p) { return p == dmxProtocol::sacn ? "sacn" : "artnet"; }

// How the live sources at the top priority of the configured universe share the eight channels:
// each channel takes the highest of their values (htp), or the value of the source that last
// changed it (ltp).
enum class mergeRule : std::uint8_t { htp, ltp };

// Art-Net has no priority: its senders rank as E1.31 sources at E1.31's default priority.
inline constexpr std::uint8_t artnetPriority = 100;

// E1.31's network data loss time-out: a source silent this long has gone.
inline constexpr std::chrono::milliseconds sourceLossTime{2500};

// Rows of the table. A venue has a handful of desks and visualisers; 64 rows leave room for a desk
// that sends many universes (one row per universe) while a flood of made-up sources churns the rows
// that the configured universe does not hold, or its lowest priorities (see admitSource).
inline constexpr std::size_t sourceCapacity = 64;

// One source of one universe: an E1.31 CID, or an Art-Net sender's address.
struct dmxSource {
    bool used = false;  // the row holds a source (it may have gone silent since)
    dmxProtocol protocol = dmxProtocol::artnet;
    std::int64_t universe = 0;
    std::array<std::uint8_t, 16> cid{};  // E1.31 only (bytes 22-37 of its packets)
    std::uint32_t sender = 0;            // IPv4 address of the last datagram, host order
    std::array<char, 64> name{};         // E1.31 Source Name as sent, NUL-padded; empty for Art-Net
    std::uint8_t priority = 0;           // E1.31 priority of the last packet (0..200 in the standard)
    bool preview = false;                // the last packet carried preview data only
    bool terminated = false;             // the last packet ended the stream; the row is free again
    bool sequenced = false;              // lastSequence holds a taken packet's number
    std::uint8_t lastSequence = 0;       // E1.31 sequence number of the last packet taken
    // The number of the last packet heard, taken or not, and how many packets in a row carried it: a
    // sender whose number does not move does not number its packets (see admitSource).
    std::uint8_t heardSequence = 0;
    std::uint8_t sameSequence = 0;
    // The source's own values of the eight channels, from its packets of the configured universe at
    // the start address levelsAddress; bit i of levelsCarried: a packet of this stream has reached
    // channel i there. levelsChanged[i]: the table's change count when this source last changed
    // channel i (its first value counts as a change), for the last-change merge.
    frameLevels levels{};
    std::uint8_t levelsCarried = 0;
    std::int64_t levelsAddress = 0;
    std::array<std::uint64_t, 8> levelsChanged{};
    std::int64_t packets = 0;  // packets of this row since it was taken, late ones included
    std::int64_t late = 0;     // packets refused as late (sequence number)
    instant firstSeen = never;
    instant lastSeen = never;
    // For a rate: packets counted in the current second and in the one before it.
    instant windowStart = never;
    std::int64_t windowPackets = 0;
    std::int64_t previousWindowPackets = 0;
};

struct sourceTable {
    std::array<dmxSource, sourceCapacity> rows{};
    std::uint64_t changes = 0;   // channel changes recorded so far, the clock of levelsChanged
    std::int64_t untracked = 0;  // packets of sources that found no row (the table full, see admitSource)
};

// What a packet may do (decided by the DMX input as it admits the packet), and why a source does or
// does not drive the configured universe (as the panel shows it). Only `drive` changes the frame.
enum class sourceVerdict : std::uint8_t {
    drive,
    otherUniverse,
    lowerPriority,
    preview,
    terminated,
    late,
    untracked,
};

// Packets of a row are counted per second of this length, for its rate.
inline constexpr std::chrono::seconds rateWindow{1};

// The row is a source heard within sourceLossTime that has not terminated its stream.
bool liveSource(const dmxSource& row, instant at);

// The priority a row ranks at: its E1.31 priority, artnetPriority for Art-Net.
int rankOf(const dmxSource& row);

// The highest rank among the live sources of the universe that send live data (preview excluded);
// -1 when there is none.
int topPriority(const sourceTable& table, std::int64_t universe, instant at);

// Why a live row does or does not drive the configured universe, as the panel shows it: `drive`,
// `otherUniverse`, `lowerPriority`, `preview` or `terminated` (for a row that ended its stream and
// has not been reused; it is no longer live).
sourceVerdict sourceStatus(const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at);

// How many live sources drive the configured universe: those at the top priority, Art-Net senders
// ranking at artnetPriority. More than one means their values are merged.
int sourcesAtTop(const sourceTable& table, std::int64_t configured, instant at);

// The merge of the sources that drive the configured universe, as the frame takes it: per channel,
// the highest of their values (htp), or the value of the one that changed it last (ltp). `carried`
// marks the channels that at least one of them has reached (levelsCarried at the start address);
// the others are 0. `sources` is how many drive.
struct mergedLevels {
    frameLevels values{};
    std::uint8_t carried = 0;
    int sources = 0;
};
mergedLevels mergeSources(const sourceTable& table, std::int64_t configured, std::int64_t address, mergeRule rule,
                          instant at);

// Lays a packet's slots over the row's own levels at the start address: the channels the slots
// reach take their values (a value that differs, or a channel reached for the first time, counts as
// a change of the table's clock); the others keep theirs. Levels kept for another start address are
// dropped first. Any address from 1 up to the int64 maximum is safe.
void recordLevels(sourceTable& table, dmxSource& row, std::span<const std::uint8_t> slots, std::int64_t address);

// Packets per second of the row: those of the last complete second.
std::int64_t packetsPerSecond(const dmxSource& row, instant at);
