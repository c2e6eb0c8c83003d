// The document that "/api/events" answers: the ring of events (state/events.h), oldest first.
// Pure functions over a copy of the ring taken in one hold of the state lock.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

struct eventsSnapshot {
    eventLog log;
    instant at = never;  // the moment of the copy; ages are measured to it
};

// The compact document and a line feed, members in byte order of their names:
//   count   events since start, those the ring no longer holds included
//   events  at most eventCapacity, oldest first, each with age (s), kind and wall (ms since 1970
//           UTC), and by kind: settings: changes (the changed members: address, key masked, merge,
//           server, universe) and, when the save left values aside, leftAside (per member, the
//           sentence that says why, common/settings_rules.h leftAsideSentence); sourceBegan, sourceStopped: source
//           (address, name, priority, protocol, universe) and, for sourceStopped, reason ("silent", "terminated",
//           "outranked", "elsewhere"); deskSilent, deskBack: universe; portBusy, portFreed: port, protocol; refused:
//           status.
std::string eventsDocument(const eventsSnapshot& s);

// The settingsChanged event of a change from `before` to `after`, at `at`, that left aside what
// `leftAside` says; worth adding only when settingsEventSays.
bridgeEvent settingsEvent(const Config& before, const Config& after, instant at,
                          const std::array<settingFault, settingCount>& leftAside = {});
// The event tells something: a setting changed, or a value was left aside.
bool settingsEventSays(const bridgeEvent& e);
