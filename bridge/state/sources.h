// The DMX sources the bridge has heard lately: a fixed table inside the shared record, so that the
// panel can copy it under the mutex and the receivers never allocate for it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "state/clock.h"

enum class dmxProtocol : std::uint8_t { artnet, sacn };

// How the live sources at the top priority of the configured universe share the eight channels:
// each channel takes the highest of their values (htp), or the value of the source that last
// changed it (ltp).
enum class mergeRule : std::uint8_t { htp, ltp };

// E1.31's network data loss time-out: a source silent this long has gone.
inline constexpr std::chrono::milliseconds sourceLossTime{2500};

// Rows of the table. A venue has a handful of desks and visualisers; 64 rows leave room for a desk
// that sends many universes (one row per universe) while a flood of made-up sources churns only the
// rows that the configured universe does not hold (see admitSource).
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
    std::int64_t packets = 0;            // packets of this row since it was taken, late ones included
    std::int64_t late = 0;               // packets refused as late (sequence number)
    instant firstSeen = never;
    instant lastSeen = never;
    // For a rate: packets counted in the current second and in the one before it.
    instant windowStart = never;
    std::int64_t windowPackets = 0;
    std::int64_t previousWindowPackets = 0;
};

struct sourceTable {
    std::array<dmxSource, sourceCapacity> rows{};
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

// The highest priority among the live E1.31 sources of the universe that send live data (preview
// excluded); -1 when there is none.
int topPriority(const sourceTable& table, std::int64_t universe, instant at);

// Why a live row does or does not drive the configured universe, as the panel shows it: `drive`,
// `otherUniverse`, `lowerPriority`, `preview` or `terminated` (for a row that ended its stream and
// has not been reused; it is no longer live).
sourceVerdict sourceStatus(const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at);

// How many live sources drive the configured universe in turn: the Art-Net senders and the E1.31
// sources at the top priority. More than one means the frame flips between them.
int sourcesAtTop(const sourceTable& table, std::int64_t configured, instant at);

// Packets per second of the row: those of the last complete second.
std::int64_t packetsPerSecond(const dmxSource& row, instant at);
