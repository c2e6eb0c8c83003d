// The source room: the DMX sources the bridge has heard lately, the rules that admit their packets
// and rank them, and the one view of the table that says, per row, why it does or does not drive,
// and per channel, its value and the row that owns it. The merge, the uplink's re-merge, the panel's
// sources document and the journal all read that view; nothing else works a verdict out.
//
// The table is fixed rows inside the shared record, so that the panel can copy it under the mutex
// and the receivers never allocate for it. Every function here is pure: the caller holds the state
// mutex and passes the time.
//
// - A source is its protocol, universe and sender's address, with its E1.31 CID for sACN: two
//   senders that share one CID (a library's default, all zeros) from two addresses are two sources.
// - E1.31: only sources at the highest priority present on the configured universe drive it; a
//   preview packet never does; a stream-terminated packet's values are ignored and its source leaves
//   the ranking at once; a packet whose sequence number is 0..19 behind the last one taken from its
//   source is late and ignored; a packet whose priority is above 200 (which E1.31 does not allow) is
//   dropped and counted. Several sources at the same highest priority all drive: their values are
//   merged (htp or ltp).
// - A sender whose sequence number stays the same over unnumberedAfter packets in a row does not
//   number its packets: its packets are taken whatever their number until the number moves again.
// - Art-Net has no priority: its senders rank at artnetPriority beside E1.31 sources.
// - A source silent for its protocol's loss time has gone: E1.31's 2.5 s, Art-Net's 10 s (its
//   desks at rest repeat unchanged data only every 4 s). A source that ends its stream, is
//   outranked, or whose packets now arrive on a network or universe that the bridge does not listen
//   to leaves the merge at once.
//
// Capacity: sourceCapacity rows. A new source takes a free row (never used, ended or gone), else the
// row of the source heard least recently among those of other universes than the configured one.
// When every row holds a live source of the configured universe, a newcomer of the configured
// universe that ranks above the lowest priority held there takes the row of that lowest priority
// (the one heard least recently among equals); any other newcomer is not tracked: its packets are
// counted in `untracked` and drive nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "state/clock.h"
#include "state/listening.h"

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
// E1.31's highest priority; a packet above it is dropped.
inline constexpr std::uint8_t highestPriority = 200;

// E1.31's network data loss time-out, and Art-Net's merge time-out.
inline constexpr std::chrono::milliseconds sacnLossTime{2500};
inline constexpr std::chrono::milliseconds artnetLossTime{10000};
inline constexpr std::chrono::milliseconds lossTime(dmxProtocol p) {
    return p == dmxProtocol::artnet ? artnetLossTime : sacnLossTime;
}

// Rows of the table. A venue has a handful of desks and visualisers; 64 rows leave room for a desk
// that sends many universes (one row per universe) while a flood of made-up sources churns the rows
// that the configured universe does not hold, or its lowest priorities. One bit per row in a set.
inline constexpr std::size_t sourceCapacity = 64;
using rowSet = std::uint64_t;
static_assert(sourceCapacity <= 64);

// E1.31 framing options (byte 112).
inline constexpr std::uint8_t e131Preview = 0x80;     // data for visualisers, never for live output
inline constexpr std::uint8_t e131Terminated = 0x40;  // the source ends this universe's stream

// A DMX packet as a receiver parsed it: the universe and a view into the datagram (no copy), slot 1
// first, and who sent it. Views point into the receiver's buffer and are read before its next one.
struct dmxData {
    std::int64_t universe = 0;
    std::span<const std::uint8_t> slots;
    dmxProtocol protocol = dmxProtocol::artnet;
    std::uint32_t sender = 0;   // the datagram's IPv4 source address, host order (set by the receiver)
    std::uint32_t arrival = 0;  // index of the interface it arrived on; 0: the system did not say
    // E1.31 only.
    std::array<std::uint8_t, 16> cid{};  // bytes 22-37
    std::span<const std::uint8_t> name;  // Source Name, bytes 44-107 as sent
    std::uint8_t priority = 0;           // byte 108
    std::uint8_t sequence = 0;           // byte 111
    std::uint8_t options = 0;            // byte 112
};

// One source of one universe.
struct dmxSource {
    bool used = false;  // the row holds a source (it may have gone silent since)
    dmxProtocol protocol = dmxProtocol::artnet;
    std::int64_t universe = 0;
    std::array<std::uint8_t, 16> cid{};  // E1.31 only (bytes 22-37 of its packets)
    std::uint32_t sender = 0;            // IPv4 address, host order
    std::uint32_t arrival = 0;           // interface of the last packet taken
    std::uint64_t stream = 0;            // this stream's number in the table: a reused row gets a new one
    std::array<char, 64> name{};         // E1.31 Source Name as sent, NUL-padded; empty for Art-Net
    std::uint8_t priority = 0;           // E1.31 priority of the last packet (0..200)
    bool preview = false;                // the last packet carried preview data only
    bool terminated = false;             // the last packet ended the stream; the row is free again
    bool sequenced = false;              // lastSequence holds a taken packet's number
    std::uint8_t lastSequence = 0;       // E1.31 sequence number of the last packet taken
    // The number of the last packet heard, taken or not, and how many packets in a row carried it: a
    // sender whose number does not move does not number its packets.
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
    std::uint64_t changes = 0;      // channel changes recorded so far, the clock of levelsChanged
    std::uint64_t streams = 0;      // streams begun so far, the numbers of dmxSource::stream
    std::int64_t untracked = 0;     // packets of sources that found no row (the table full)
    std::int64_t overPriority = 0;  // packets dropped for a priority above highestPriority
};

// Packets in a row with one sequence number after which a sender counts as one that does not number
// its packets. Three, so that a numbering sender's packets delivered twice (the group joined on two
// interfaces that both carry them) never look like it.
inline constexpr std::uint8_t unnumberedAfter = 3;

// Packets of a row are counted per second of this length, for its rate.
inline constexpr std::chrono::seconds rateWindow{1};

// ---- Admission, in two steps so that the journal can see a row's stream go before it is replaced.

// Where a packet goes: the row of its source (or the row it takes), and whether taking it begins a
// new stream in a row that holds one (a source back after it ended or went silent, or another
// source in the row of one that has gone). row is nullptr when the source finds no row, or when the
// packet is dropped for its priority; nothing is changed.
struct sourcePlace {
    dmxSource* row = nullptr;
    bool replaces = false;  // the row holds a stream that the packet ends by beginning its own
    bool fresh = false;     // the packet begins a new stream in the row (replacing one or not)
};
sourcePlace placeSource(sourceTable& table, const dmxData& d, std::int64_t configured, instant at);

// What became of a packet.
enum class admission : std::uint8_t {
    taken,      // recorded, its levels laid over its source's (configured universe, not preview)
    late,       // sequence number behind the last one taken: counted, ignored
    untracked,  // no row: counted in untracked
    dropped,    // priority above highestPriority: counted in overPriority
};

// Records the packet in the row that placeSource gave (counting it in untracked or overPriority when
// it gave none). A packet of the configured universe that is taken (not late, not preview, not
// ending its stream) also lays its slots over its source's levels at the start address `address`.
admission admitPacket(sourceTable& table, const sourcePlace& place, const dmxData& d, std::int64_t configured,
                      std::int64_t address, instant at);

// Both steps at once, for a caller that does not watch the streams; `taken` is set to the row.
admission admitSource(sourceTable& table, const dmxData& d, std::int64_t configured, std::int64_t address, instant at,
                      const dmxSource** taken = nullptr);

// The row that holds the packet's source, or nullptr.
const dmxSource* findSource(const sourceTable& table, const dmxData& d);

// Lays a packet's slots over the row's own levels at the start address: the channels the slots
// reach take their values (a value that differs, or a channel reached for the first time, counts as
// a change of the table's clock); the others keep theirs. Levels kept for another start address are
// dropped first. Any address from 1 up to the int64 maximum is safe.
void recordLevels(sourceTable& table, dmxSource& row, std::span<const std::uint8_t> slots, std::int64_t address);

// ---- The view.

// A row's verdict, first that applies: unused; ended (its last packet ended the stream); silent (for
// its protocol's loss time); otherNetwork (its packets arrive on a network the bridge does not listen
// to); otherUniverse; preview; outranked (below the top priority); merged (at the top with others);
// driving (alone at the top).
enum class sourceVerdict : std::uint8_t {
    unused,
    ended,
    silent,
    otherNetwork,
    otherUniverse,
    preview,
    outranked,
    merged,
    driving,
};

inline bool drives(sourceVerdict v) { return v == sourceVerdict::driving || v == sourceVerdict::merged; }

// The name of a verdict as the documents write it.
const char* verdictName(sourceVerdict v);

// What the view depends on besides the table: the settings in force and where datagrams are taken.
struct sourceSettings {
    std::int64_t universe = 0;
    std::int64_t address = 1;
    mergeRule merge = mergeRule::htp;
    listenScope scope;
};

// No row owns the channel: no driving source has reached it at the start address.
inline constexpr std::int8_t noOwner = -1;

struct sourceView {
    std::array<sourceVerdict, sourceCapacity> verdicts{};
    int top = -1;         // highest rank among the sources that could drive; -1 when none
    int driving = 0;      // rows that drive
    rowSet drivingSet{};  // bit i: row i drives
    // The merge: per channel its value and the row that owns it (noOwner: 0, no one reached it).
    frameLevels values{};
    std::array<std::int8_t, 8> owners{};
};

// The priority a row ranks at: its E1.31 priority, artnetPriority for Art-Net.
int rankOf(const dmxSource& row);

// The one view of the table at `at`.
sourceView viewSources(const sourceTable& table, const sourceSettings& settings, instant at);

// The row was live when it was last heard from and still is: neither ended nor silent.
inline bool liveSource(const dmxSource& row, instant at) {
    return row.used && !row.terminated && at - row.lastSeen < lossTime(row.protocol);
}

// Another row holds a source with the same CID from another address: a misconfigured sender.
bool sharesIdentifier(const sourceTable& table, const dmxSource& row);

// Packets per second of the row: those of the last complete second.
std::int64_t packetsPerSecond(const dmxSource& row, instant at);
