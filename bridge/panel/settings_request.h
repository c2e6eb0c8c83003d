// A settings change from the panel: decoding the request body and the rules that take each value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/state.h"

// A settings request: the four first settings laid over a zeroed Config, and the later ones that a
// request changes only where it names them.
struct settingsRequest {
    Config cfg;
    std::optional<mergeRule> merge;        // "htp" or "ltp"; another text is left aside
    std::optional<bool> startWithWindows;  // the start with the Windows session (state/session_start.h)
    std::optional<networkChoice> network;  // {"name", "address"}; {} or empty texts: every network
    std::optional<std::string> silence;    // "hold", "black" or "fade" (state/silence.h)
    std::optional<std::int64_t> silenceSeconds;
};

// The first JSON value in the body: an object (member names in any letter case, the later
// duplicate winning, null changing nothing) or null. Nothing when the bytes hold no complete
// value, the value is of another kind, or a member has the wrong type (universe and address:
// integers in the int64 range, no fraction or exponent; key, server and merge: strings;
// startWithWindows: a boolean).
// integers in the int64 range, no fraction or exponent; key, server and merge: strings; network:
// an object whose name and address, where given, are strings).
std::optional<settingsRequest> decodeSettings(std::string_view body);

// Lays the requested values over the current ones. A non-empty key must match keyPattern, or
// nothing at all changes and the result is false. Universe 0..63999 and address 1..505 are taken,
// other values keep the current ones; a server is taken by serverTaken, without its trailing
// slashes. A merge rule named in the request is taken, and so is a network that choiceTaken takes
// (state/listening.h). The silence setting is taken as judgeSilence decides (state/silence.h).
bool mergeSettings(Config& current, const settingsRequest& requested);

// A value that passes the server rule (uplink/server_rule.h): a usable https URL, or a plain http
// one whose host is exactly localhost, 127.0.0.1 or [::1]; in either case without a user ("user@")
// before the host and with a host that is an IP address or a DNS name. The scheme is written in
// lower case.
bool serverTaken(std::string_view server);

// A server value that the whole request is refused for, rather than left aside: one that names a
// user before its host ("http://localhost@elsewhere"), one whose host is neither an IP address nor
// a DNS name of letters, digits and hyphens ("https://evil;example", look-alike letters of another
// script), or one that begins with "http://localhost" without naming this computer
// ("http://localhost.example"). Other values that are not taken are merely left aside.
bool serverRefused(std::string_view server);
