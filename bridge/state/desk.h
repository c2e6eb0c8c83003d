// Whether the desk is there, as the panel says it: decided here, from the instants the DMX path
// records, so that the page only renders it.
#pragma once

#include <chrono>

#include "state/clock.h"

// No DMX at all for this long: the desk is lost. An Art-Net desk may repeat unchanged values only
// every 4 s, so a shorter time would call a quiet desk lost.
inline constexpr std::chrono::seconds deskLossTime{5};
// Nothing at all since start for this long: a port blocked by the firewall looks exactly like this.
inline constexpr std::chrono::seconds quietTime{10};

struct deskStatus {
    // DMX had arrived, and none at all, of any universe, for deskLossTime: the desk itself is gone
    // (switched off, its output stopped, the cable or the Wi-Fi). A desk that sends another universe
    // is not lost; that is a wrong universe.
    bool lost = false;
    bool fresh = false;     // the configured universe heard within deskLossTime
    double silentFor = -1;  // seconds since the last DMX of any universe; -1 before any
    bool quiet = false;     // no DMX at all since the start, quietTime ago or more
};

// DMX had arrived, and none at all for deskLossTime: the rule of deskStatus::lost, which the
// journal's desk lost follows too.
inline bool deskLost(instant lastDmx, instant at) { return lastDmx != never && at - lastDmx >= deskLossTime; }

// From the last DMX of any universe, the last DMX of the configured universe (never when there is
// none since the setting changed), the bridge's start and now.
deskStatus deskVerdict(instant lastDmx, instant lastConfigured, instant started, instant at);
