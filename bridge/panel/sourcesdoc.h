// The document that "/api/sources" answers: who sends DMX, on which universe, and whether it drives
// the frame. Pure functions over a copy of the source table taken in one hold of the state lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/clock.h"
#include "state/discovered.h"
#include "state/listening.h"
#include "state/mailbox.h"
#include "state/silence.h"
#include "state/sources.h"
#include "state/uplink_verdict.h"

struct sourcesSnapshot {
    sourceTable table;
    discoveryTable discovery;
    std::int64_t otherNetworkArtnet = 0;  // datagrams ignored as they came from another network
    std::int64_t otherNetworkSacn = 0;
    std::int64_t universe = 0;         // the configured one
    mergeRule merge = mergeRule::htp;  // the one in force
    std::int64_t address = 1;          // the start address in force
    listenScope scope;                 // where datagrams are taken from
    frame sent{};                      // the frame the uplink posts (state.sent)
    bool anySent = false;
    silenceAction silencing = silenceAction::hold;
    bool testing = false;
    instant started = never;  // the bridge's start
    instant at = never;       // the moment of the copy; ages are measured to it
    // For the verdicts on the desk (state/desk.h) and the uplink (state/uplink_verdict.h).
    instant lastDmx = never;  // any universe
    instant lastIn = never;   // the configured universe; never when the last was of another
    instant lastOut = never;
    refusalKind refusal = refusalKind::none;
    // The versions of the events and settings documents at the same moment (panel/eventsdoc.h
    // eventsVersion, panel/settingsdoc.h settingsVersion).
    std::string eventsVersion;
    std::string settingsVersion;
};

// Bounds of the document, whatever floods in: the table itself holds sourceCapacity rows.
inline constexpr std::size_t sourcesListed = 32;
inline constexpr std::size_t universesListed = 16;

// The compact document and a line feed; members in byte order of their names:
//   configuredSources  live sources of the configured universe
//   desk               {fresh, lost, silentFor}: the desk verdict (state/desk.h), silentFor in
//                      seconds since the last DMX of any universe, -1 before any
//   discoveryMalformed universe discovery packets dropped as malformed since start
//   drivingSources     those of them that drive the channels: at the top priority, merged
//   lastProtocol       "artnet" or "sacn": the source of the configured universe that last drove
//                      the frame, or null when the table no longer holds one
//   merge              "htp" or "ltp": how the driving sources are merged
//   offered            the sACN sources whose universe discovery is live, latest first: address,
//                      age (s), cid, name, truncated (they offer more than a row keeps), universes
//                      (ascending)
//   otherNetwork       {artnet, sacn}: datagrams that arrived on a network other than the chosen one
//                      and were ignored, since start
//   overPriority       E1.31 packets dropped since start for a priority above 200
//   owners             per channel of the frame (8), the index in `sources` of the source whose value
//                      it takes, or null
//   sent               the frame the uplink posts to the show, null before the first:
//                      {"channels":[eight values],"silence":null, or "black" / "fade" while that
//                      setting makes it from the last frame of a silent desk, "test": true while it
//                      is a step of the phones' test}
//   sharedTop          more than one source drives the configured universe: their values are merged
//   sources            the live sources (and those that ended their stream within the loss time):
//                      the configured universe first, then the busiest, then the latest; at most
//                      sourcesListed, the rest counted in sourcesOmitted
//   topPriority        highest priority of the configured universe (Art-Net ranking at 100), null
//                      without a live source there
//   universe, universes (heard: live sources, packets per second, busiest first; at most
//                      universesListed, the rest in universesOmitted), untracked
//   uplink             {fresh, refusal}: the uplink verdict (state/uplink_verdict.h), refusal "key",
//                      "other" or null
//   uptime             seconds since start
//   versions           {events, settings}: texts that change whenever "/api/events" would change
//                      other than by its ages (an event added, folded or dropped; the takeover
//                      announced or no longer), and whenever any byte of "/api/settings" would; a
//                      reader that holds those documents asks for them again only when they differ
// Each source: address, age (s), cid (E1.31, else null), drives, name (E1.31, else null),
// packetsPerSecond, priority (E1.31, else null), protocol, reason (null when it drives, else its
// verdict), sharedId (another sender uses the same CID from another address), universe, verdict
// ("driving", "merged", "outranked", "preview", "otherUniverse", "otherNetwork" or "ended"; the view
// of state/sources.h). All of it from that one view.
std::string sourcesDocument(const sourcesSnapshot& s);
