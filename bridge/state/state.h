// The bridge's shared record and the types every task speaks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "common/netif.h"
#include "common/settings_rules.h"
#include "state/clock.h"
#include "state/discovered.h"
#include "state/events.h"
#include "state/listening.h"
#include "state/mailbox.h"
#include "state/phonetest.h"
#include "state/silence.h"
#include "state/sources.h"
#include "state/uplink_verdict.h"
#include "version.h"

// The settings, in the order of the settings file.
struct Config {
    std::string Key;  // bridge key issued by the show's web console
    std::int64_t Universe = 0;
    std::int64_t Address = 0;          // 1-based DMX start address of the first of the eight channels
    std::string Server;                // base URL of the show server
    mergeRule Merge = mergeRule::htp;  // several sources on the configured universe (state/sources.h)
    networkChoice Network;             // the network the desk is heard on; empty: every one (state/listening.h)
    silenceRule Silence;               // what the show is sent once the desk falls silent (state/silence.h)
};

// A stored server that is not used, and why.
struct setAsideServer {
    std::string text;
    settingFault fault = settingFault::none;
};

// A fresh Config before the settings file is read: empty key, universe 0, address 1, default server.
Config defaultConfig();

struct bridgeState {
    std::mutex mu;  // guards every field below
    Config cfg;
    std::int64_t artnetCount = 0;     // ArtDmx packets accepted since start, every universe
    std::int64_t sacnCount = 0;       // E1.31 data packets accepted since start, every universe
    instant lastIn = never;           // last packet that drove the configured universe (state/sources.h)
    instant lastDmx = never;          // last DMX packet of any universe from the network listened to
    std::int64_t lastInUniverse = 0;  // the universe of that packet: the setting may have changed since
    instant lastOut = never;          // last frame the show server accepted
    std::string sendErr;              // the uplink's last error; empty after a success or a settings change
    frame channels{};                 // the current eight values: the merge of the sources that drive
    sourceTable sources;              // who sent DMX lately, every universe (state/sources.h)
    discoveryTable discovery;         // the universes sACN sources say they send (state/discovered.h)
    std::string listenErr;            // a receiver's start-up failure
    // The server the settings file named when the bridge started, when its verdict
    // (common/settings_rules.h) is not to use it: the default is in force in its place, the file
    // keeps it until the next save. Empty text when there is none or once a save has replaced it.
    setAsideServer refusedServer;
    // The server in force as it is requested, when that differs from cfg.Server as written: a host
    // written beyond ASCII, requested in its IDNA form (serverVerdict::inUse). Empty otherwise.
    std::string serverInUse;
    // What the show server's refusal in sendErr means (state/uplink_verdict.h), from its status.
    refusalKind sendRefusal = refusalKind::none;
    eventLog events;  // what happened since start, for the panel's « Journal »
    // The last listing of the interfaces and when it was made (state/interfaces.h).
    std::vector<ifaceAddress> interfaces;
    instant interfacesListed = never;
    // The sACN receiver is told of every change of the interfaces and lists them at once: the last
    // listing stays current, however old, until it says otherwise.
    bool interfacesWatched = false;
    // Where datagrams are taken from, after cfg.Network and that listing (state/listening.h), and the
    // datagrams that arrived on another network and were ignored, per port.
    listenScope listening;
    std::int64_t otherNetworkArtnet = 0;
    std::int64_t otherNetworkSacn = 0;
    // Called, outside the lock, by whoever changed cfg once it has changed: the sACN receiver sets it
    // as it starts, to follow a new universe at once instead of looking for one all the time.
    std::function<void()> settingsChanged;

    // The frame the uplink posts, and the silence rule that made it when that rule acts (hold when
    // it is the sources' own frame). While one acts, or a test runs, the DMX path hands every driving
    // packet's frame to the uplink, changed or not: a desk that comes back drives again at once.
    frame sent{};
    bool anySent = false;
    silenceAction silencing = silenceAction::hold;
    // « Tester les téléphones »: started by the panel, run by the uplink, ended by it or by a desk.
    phoneTest test;
    bool testing = false;  // the frame the uplink posts is a test step

    // The record is made as the process starts: the panel tells how long nothing has arrived.
    instant started = now();
};

// The three globals of the bridge: the record, the one-frame hand-off to the uplink, and the key
// pattern, which lives with the other rules of the settings (common/settings_rules.h, keyValid).
extern bridgeState state;
extern frameMailbox frames;

// Keys of 10 bytes or more: the first 6 bytes, "…", the last 4; shorter keys give "". The only form
// in which the key leaves the settings file and the show server's requests.
std::string keyMask(std::string_view key);

// The version the state document, ArtPollReply and the uninstall entry report.
inline constexpr std::string_view bridgeVersion = PONT_VERSION;

// With the mutex held: what the source view depends on besides the table, from the settings in
// force and the network listened to.
sourceSettings sourceSettingsNow();

// With the mutex held: adds the events that the passing of time brings (a source or the desk gone
// silent), with the times they happened. The uplink calls it at each wake, the panel at each poll.
void sweepEvents(instant at);

// With the mutex held: the channels as the view of the sources merges them (state/sources.h),
// after the journal's watch has seen any change of who drives (cheaply: only when the driving set
// changed or a loss is due). The DMX path takes it after each packet of the configured universe; the
// uplink takes it again as time passes, so that a source that fell silent, was outranked or now
// arrives on a network not listened to leaves the merge with its values without waiting for another
// source's next packet. The new frame when it changed the channels; nothing when it did not, or when
// no source drives any more (the channels then keep their values, as when packets stop).
std::optional<frame> remergeChannels(instant at);
std::optional<frame> remergeChannels(const sourceView& view, instant at);  // with the view of `at` already made
