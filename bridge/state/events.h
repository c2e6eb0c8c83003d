// What happened since start, as the panel's « Journal » lists it: a fixed ring of the latest events
// inside the shared record, in memory only. Adding an event allocates nothing, so that the DMX path
// may add one. Every function here is called with the state mutex held.
//
// Each event carries the time it happened, which is not always the time it was noticed: a desk
// that fell silent did so when its last packet came plus the loss time, whichever task sweeps first.
// The ring is kept in the order of those times, so it reads the same whoever noticed what.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/clock.h"
#include "state/phonetest.h"
#include "state/silence.h"
#include "state/sources.h"

inline constexpr std::size_t eventCapacity = 100;

// DMX of the configured universe silent this long: the desk is lost. An Art-Net desk may repeat
// unchanged values only every 4 s, so a shorter time would call a quiet desk lost.
inline constexpr std::chrono::seconds deskLossTime{5};

enum class eventKind : std::uint8_t {
    started,
    settingsChanged,  // settingsMembers in `members`; the masked key in `name`, the server in `text`
    sourceBegan,      // a source began to drive the channels
    sourceStopped,    // ... and stopped, for `reason`
    deskSilent,       // no DMX of the configured universe for deskLossTime
    deskBack,
    portBusy,  // `number`: the port
    portFreed,
    firstFrame,   // the show server took the first frame
    refused,      // `number`: the status
    unreachable,  // the show server did not answer
    recovered,    // the show server takes the frames again
    silenced,     // the desk silent, the show is sent black or a fade: `silence`
    phoneTest,    // the phones' test ended: `answers`, `reason` (silent: completed, outranked: a desk drove)
};

// Why a source stopped driving.
enum class stopReason : std::uint8_t { silent, terminated, outranked, elsewhere };

// Bits of `members` of a settingsChanged event.
enum settingsMember : std::uint8_t {
    memberKey = 1,
    memberUniverse = 2,
    memberAddress = 4,
    memberServer = 8,
    memberMerge = 16,
    memberSilence = 32,
};

struct bridgeEvent {
    eventKind kind = eventKind::started;
    instant at = never;                // when it happened, on the monotonic clock (for its age)
    std::int64_t wallMs = 0;           // the same moment on the wall clock, ms since 1970 UTC
    std::int64_t number = 0;           // port, status, universe (by kind)
    std::int64_t address = 0;          // settings: the new start address
    std::uint8_t members = 0;          // settingsChanged
    mergeRule merge = mergeRule::htp;  // settings: the new merge rule
    silenceRule silence;               // settings: the new silence setting; silenced: the one acting
    stopReason reason = stopReason::silent;
    std::array<std::int64_t, phoneTestSteps> answers{};  // phoneTest: the show server's answer to each step
    dmxProtocol protocol = dmxProtocol::artnet;          // source and port events
    std::uint8_t priority = 0;                           // E1.31 sources
    std::uint32_t sender = 0;                            // the source's IPv4 address, host order
    std::array<char, 64> name{};                         // E1.31 Source Name, or the masked key; NUL-padded
    std::array<char, 192> text{};                        // settings: the new server, cut to fit; NUL-padded
};

// How the uplink fared last, to say only what changes.
enum class uplinkMood : std::uint8_t { none, ok, refused, unreachable };

struct eventLog {
    std::array<bridgeEvent, eventCapacity> ring{};
    std::size_t next = 0;    // the slot the next event takes
    std::int64_t count = 0;  // events since start, those that left the ring included
    // The watch over the sources: which rows an event said drive (the row's firstSeen when said,
    // so that a row reused by another source is not taken for the one announced).
    std::array<instant, sourceCapacity> announced{};
    instant sweepDue = never;  // the DMX path sweeps again from then on
    bool deskSilent = false;   // deskSilent said, deskBack not yet
    uplinkMood uplink = uplinkMood::none;
    bool frameTaken = false;  // the show server has taken a frame since start
    std::int64_t refusedStatus = 0;
};

// Adds e in the order of its time (after every event of the same time or earlier), dropping the
// oldest when the ring is full. e.wallMs is filled from e.at and the clocks read now.
void addEvent(eventLog& log, bridgeEvent e);

// How many events the ring holds.
inline std::size_t heldEvents(const eventLog& log) {
    return log.count < static_cast<std::int64_t>(eventCapacity) ? log.next : eventCapacity;
}

// The events in the order of their times, oldest first: at most eventCapacity.
template <typename F>
void forEachEvent(const eventLog& log, F&& f) {
    const std::size_t n = heldEvents(log);
    const std::size_t first = n < eventCapacity ? 0 : log.next;
    for (std::size_t i = 0; i < n; ++i) f(log.ring[(first + i) % eventCapacity]);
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

// Which sources began or stopped driving `configured` and whether the desk went silent, by the
// table's own verdicts (sourceStatus), with the times they happened: a source that fell silent
// stopped at its last packet plus sourceLossTime, the desk at lastIn plus deskLossTime.
void sweepSources(eventLog& log, const sourceTable& table, std::int64_t configured, instant lastIn,
                  std::int64_t lastInUniverse, instant at);

// The DMX path, after a packet of row `row` drove the frame at `at`: says the desk is back, and
// sweeps when the row is not yet announced or a sweep is due. Cheap when nothing changed.
void noteDriving(eventLog& log, const sourceTable& table, const dmxSource& row, std::int64_t configured, instant at);

// The uplink's outcome: the first frame taken, a refusal (each new status), the server unreachable,
// and the recovery; nothing while the outcome stays the same.
void noteUplink(eventLog& log, bool responded, std::int64_t status, instant at);
