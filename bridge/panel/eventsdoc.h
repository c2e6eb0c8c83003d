// The document that "/api/events" answers: the ring of events (state/events.h), oldest first.
// Pure functions over a copy of the ring taken in one hold of the state lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "state/state.h"

// A change of hands stays news this long.
inline constexpr std::chrono::minutes takeoverShown{5};

struct eventsSnapshot {
    eventLog log;
    instant at = never;  // the moment of the copy; ages are measured to it
};

// The compact document and a line feed, members in byte order of their names:
//   count   events since start, those the list no longer holds included
//   events  at most eventCapacity, oldest first, each with age (s), kind and wall (ms since 1970
//           UTC), and by kind: settings: changes (the changed members: address, key masked, merge,
//           network ("name (address)", "" for every network), server, silence and silenceSeconds,
//           universe) and, when the save
//           left values aside, leftAside (per member, the sentence that says why,
//           common/settings_rules.h leftAsideSentence); the source events
//           (sourceBegan, sourceStopped, sourceBack, takeover, sourceFlaps, sourceBurst): source (the
//           one it is about, as heard: address, lastPacket (its last packet, ms since 1970
//           UTC), name, priority, protocol, universe), driving (those
//           that drive after it, named as heard) and drivingMore (those not named); sourceStopped
//           also reason ("ended", "silent", "outranked", "preview", "network", "universe");
//           takeover also stopped (as heard, each with its reason), stoppedMore and returning (the
//           new driver had gone before); sourceFlaps and sourceBurst also repeats and since (age of
//           the first, s); portBusy, portFreed: port, protocol; refused: refusal ("key" for 401
//           and 403, else "other") and status; deskSilent (the setting then in force) and silenced
//           (the setting acting): silence ("hold", "black", "fade") and seconds; phoneTest: answers
//           (each step's status, 0 no answer, -1 not posted) and outcome ("done", "deskDrove").
//   takeover the index in events of the latest takeover or sourceBack of the last takeoverShown, or
//           null: the change of hands the page announces.
std::string eventsDocument(const eventsSnapshot& s);

// The document's takeover at `at`: the index of the latest takeover or sourceBack of the last
// takeoverShown, if any.
std::optional<std::size_t> shownTakeover(const eventLog& log, instant at);

// A text that changes exactly when the document at `at` differs from an earlier one other than by
// the passing of its ages: the list's revision and the takeover. The sources document carries it,
// so that the page asks for the events only when they changed.
std::string eventsVersion(const eventLog& log, instant at);

// The settingsChanged event of a change from `before` to `after`, at `at`, that left aside what
// `leftAside` says; worth adding only when settingsEventSays.
bridgeEvent settingsEvent(const Config& before, const Config& after, instant at,
                          const std::array<settingFault, settingCount>& leftAside = {});
// The event tells something: a setting changed, or a value was left aside.
bool settingsEventSays(const bridgeEvent& e);
