// What happened since start, as the panel's « Journal » lists it: a fixed list of the latest events
// inside the shared record, in memory only. Adding an event allocates nothing, so that the DMX path
// may add one. Every function here is called with the state mutex held.
//
// Each event carries the time it happened, which is not always the time it was noticed: a desk
// that fell silent did so when its last packet came plus the loss time, whichever task sweeps first.
// The list is kept in the order of those times, so it reads the same whoever noticed what.
#pragma once

#include <boost/container/static_vector.hpp>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/settings_rules.h"
#include "state/clock.h"
#include "state/desk.h"
#include "state/phonetest.h"
#include "state/silence.h"
#include "state/sources.h"

inline constexpr std::size_t eventCapacity = 100;

// A source that falls silent and comes back (or ends and starts again) more than once within this
// time is told in one line with a count; sources whose packets span less than briefDrive (a made-up
// source that sends one packet and ends) are told in one line with their number.
inline constexpr std::chrono::minutes flapWindow{5};
inline constexpr std::chrono::seconds briefDrive{1};

enum class eventKind : std::uint8_t {
    started,
    settingsChanged,  // settingsMembers in `members`; the masked key in `name`, the server in `text`;
                      // what the save left aside in `leftAside`
    sourceBegan,      // `source` began to drive (alone, or merged with the others in `driving`)
    sourceStopped,    // `source` stopped driving, for its `reason`; `driving`: those left
    sourceBack,       // `source` drives again after it fell silent or ended its stream
    takeover,         // the driving set changed: `driving` now, `stopped` with their reasons
    sourceFlaps,      // `source` fell silent and came back `repeats` times since `since`
    sourceBurst,      // `repeats` sources drove briefly and ended since `since`; `source` the last
    deskSilent,       // no DMX at all for deskLossTime; `silence`: the setting then in force
    deskBack,
    portBusy,  // `number`: the port
    portFreed,
    firstFrame,   // the show server took the first frame
    refused,      // `number`: the status
    unreachable,  // the show server did not answer
    recovered,    // the show server takes the frames again
    silenced,     // the desk silent, the show is sent black or a fade: `silence`
    phoneTest,    // the phones' test ended: `answers`, `deskDrove`
};

// Why a source stopped driving: the verdict of its row when it stopped.
enum class stopReason : std::uint8_t { none, ended, silent, outranked, preview, network, universe };

// The name of a reason as the documents write it.
const char* stopReasonName(stopReason r);

// Bits of `members` of a settingsChanged event.
enum settingsMember : std::uint8_t {
    memberKey = 1,
    memberUniverse = 2,
    memberAddress = 4,
    memberServer = 8,
    memberMerge = 16,
    memberNetwork = 32,
    memberSilence = 64,
};

// A source as it was heard when the event was made.
struct heardSource {
    dmxProtocol protocol = dmxProtocol::artnet;
    std::uint8_t priority = 0;  // E1.31
    stopReason reason = stopReason::none;
    std::uint32_t sender = 0;  // IPv4 address, host order
    std::int64_t universe = 0;
    std::array<std::uint8_t, 16> cid{};  // E1.31
    std::array<char, 64> name{};         // E1.31 Source Name, NUL-padded
    instant firstSeen = never;           // its stream's first packet
    instant lastSeen = never;            // its last packet
};

// The same sender: protocol, universe, address, and CID for E1.31.
bool sameSender(const heardSource& a, const heardSource& b);

// Sources an event names; more are counted in drivingMore / stoppedMore.
inline constexpr std::size_t namedSources = 4;

struct bridgeEvent {
    eventKind kind = eventKind::started;
    instant at = never;                          // when it happened, on the monotonic clock (for its age)
    std::int64_t wallMs = 0;                     // the same moment on the wall clock, ms since 1970 UTC
    std::int64_t number = 0;                     // port, status, universe (by kind)
    std::int64_t address = 0;                    // settings: the new start address
    std::uint8_t members = 0;                    // settingsChanged
    mergeRule merge = mergeRule::htp;            // settings: the new merge rule
    dmxProtocol protocol = dmxProtocol::artnet;  // port events
    std::array<char, 64> name{};                 // the masked key; NUL-padded
    std::array<char, 192> text{};                // settings: the new server, cut to fit; NUL-padded
    // settings: per setting, why the save left the value it asked for aside (none: not left aside)
    std::array<settingFault, settingCount> leftAside{};
    std::array<char, 96> network{};  // settings: the new network's name and address, or ""
    silenceRule silence;             // settings: the new silence setting; silenced: the one acting
    // phoneTest: the show server's answer to each step (0: no answer, -1: not posted), and whether a
    // desk drove before its end
    std::array<std::int64_t, phoneTestSteps> answers{};
    bool deskDrove = false;
    // Source events.
    heardSource source;             // the one the event is about
    bool returning = false;         // takeover: the new driver had fallen silent or ended before
    std::int64_t repeats = 0;       // sourceFlaps, sourceBurst
    instant since = never;          // sourceFlaps, sourceBurst: the first of them
    std::uint8_t drivingCount = 0;  // named in driving
    std::uint8_t stoppedCount = 0;  // named in stopped
    std::int64_t drivingMore = 0;   // driving, not named
    std::int64_t stoppedMore = 0;   // stopped, not named
    std::array<heardSource, namedSources> driving{};
    std::array<heardSource, namedSources> stopped{};
};

// How the uplink fared last, to say only what changes.
enum class uplinkMood : std::uint8_t { none, ok, refused, unreachable };

// A row of the table as the journal last said it drives: its stream and the source as heard.
struct toldSource {
    std::uint64_t stream = 0;
    heardSource heard;
};

struct eventLog {
    // The events in the order of their times, oldest first; one more slot than is kept, for the
    // moment an event comes in before one is chosen to leave (eventToDrop). Slots are made as events
    // come, so that the memory of the slots not used yet is never touched.
    boost::container::static_vector<bridgeEvent, eventCapacity + 1> list;
    std::int64_t count = 0;  // events since start, those that left the list included
    // Bumped by every change to the list (an event added, folded or dropped), so that a reader can
    // tell that the list changed without reading it.
    std::uint64_t revision = 0;
    // The watch over the sources: the rows said to drive.
    rowSet toldSet{};
    std::array<toldSource, sourceCapacity> told{};
    instant sweepDue = never;  // the DMX path sweeps again from then on
    bool deskSilent = false;   // deskSilent said, deskBack not yet
    uplinkMood uplink = uplinkMood::none;
    bool frameAccepted = false;  // the show server has taken a frame since start
    std::int64_t refusedStatus = 0;
};

// Adds e in the order of its time (after every event of the same time or earlier). When the list
// is full, the event eventToDrop chooses leaves. e.wallMs is filled from e.at and the clocks read now.
void addEvent(eventLog& log, bridgeEvent e);

// Which of the held events leaves a list that holds one too many: the oldest source event other
// than the latest takeover, so that settings changes, the uplink's outcomes, the desk lost and back
// and the last takeover keep their place whatever the sources do; the oldest event when there is no
// such source event.
std::size_t eventToDrop(const eventLog& log);

// How many events the list holds.
inline std::size_t heldEvents(const eventLog& log) { return log.list.size(); }

// The events in the order of their times, oldest first: at most eventCapacity.
template <typename F>
void forEachEvent(const eventLog& log, F&& f) {
    for (const bridgeEvent& e : log.list) f(e);
}

// Copies text into a NUL-padded field, cut at a UTF-8 character boundary to fit.
template <std::size_t N>
void putText(std::array<char, N>& field, std::string_view text) {
    std::size_t n = text.size() < N ? text.size() : N - 1;
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    field.fill('\0');
    for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
}

// The text of a NUL-padded field.
template <std::size_t N>
std::string_view fieldText(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return {field.data(), n};
}

// The journal's watch over the view of the sources (state/sources.h): when the set of rows that
// drive changed since it was last told, one event says what happened, with the time it happened (a
// source that fell silent at its last packet plus its loss time, one that ended at its last packet);
// a source back after it fell silent is « back », not a takeover; a source that comes and goes is
// folded into one line with its count, brief sources into one line with their number. And the desk
// lost (deskVerdict, dated by the last DMX plus deskLossTime). Cheap when nothing changed.
// `silence`: the setting in force, which the deskSilent event tells.
void watchSources(eventLog& log, const sourceTable& table, const sourceView& view, instant lastDmx,
                  const silenceRule& silence, instant at);

// The DMX path, after any DMX packet: the desk is back if it was said lost.
void noteDmx(eventLog& log, instant at);

// The uplink's outcome: the first frame taken, a refusal (each new status), the server unreachable,
// and the recovery; nothing while the outcome stays the same.
void noteUplink(eventLog& log, bool responded, std::int64_t status, instant at);
