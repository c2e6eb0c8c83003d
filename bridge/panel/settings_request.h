// A settings change from the panel (POST /api/config): decoding the request body, and applying
// what it asks for over the settings in force by the verdicts of common/settings_rules.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "state/state.h"

// The most of the body that is read.
inline constexpr std::size_t settingsRequestLimit = 4096;

// What a request asks for. A member not given, or given as null, asks for nothing, but for the
// universe: a request without one asks for universe 0.
struct settingsRequest {
    std::string key;  // "" asks for nothing
    std::int64_t universe = 0;
    std::optional<std::int64_t> address;
    std::string server;  // "" asks for nothing
    std::optional<std::string> merge;
    std::optional<networkChoice> network;  // {} or empty texts: every network
    std::optional<bool> startWithWindows;  // the start with the Windows session (state/session_start.h)
    std::optional<std::string> silence;    // what the show is sent once the desk falls silent (state/silence.h)
    std::optional<std::int64_t> silenceSeconds;
};

// The first JSON value in the body: an object (member names in any letter case, the later
// duplicate winning, null changing nothing) or null. Nothing when the bytes hold no complete
// value, the value is of another kind, or a member has the wrong type (universe and address:
// integers in the int64 range, no fraction or exponent, and so is silenceSeconds; key, server, merge
// and silence: strings; startWithWindows: a boolean; network: an object whose name and address, where given, are
// strings).
std::optional<settingsRequest> decodeSettingsRequest(std::string_view body);

// What applying a request came to.
struct settingsOutcome {
    // The request is refused for this, and nothing changed; none when it was applied.
    settingFault refusal = settingFault::none;
    // Per setting (in the order of `setting`), why the value it asked for was left aside; none for
    // a value taken or not asked for.
    std::array<settingFault, settingCount> leftAside{};
    // When a server was taken: the form in which it is requested, if that differs (serverVerdict).
    std::optional<std::string> serverInUse;
};

// Lays the requested values over `cfg` by their verdicts; a refused request leaves it as it was.
// sessionApplies: the start with the Windows session can be had here.
settingsOutcome applySettingsRequest(Config& cfg, const settingsRequest& request, bool sessionApplies);
