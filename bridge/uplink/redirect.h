// How the uplink follows redirects, kept apart from the platform's HTTP library so that both sides
// behave alike: neither library follows a redirect by itself. Pure: no sockets, no clock reads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "state/state.h"
#include "common/url.h"

// One exchange of the redirect chain, as a platform's HTTP library carries it out.
struct hopResult {
    bool responded = false;  // a final status line and its headers arrived
    int status = 0;
    std::string location;  // the Location header, empty when none
    std::string body;      // the first bytes of the body, at most the cap asked for
};
// Sends one request: POST with the body and Content-Type application/json, or GET without either.
using exchangeFn = std::function<hopResult(const urlParts& url, bool post, instant deadline)>;

struct httpOutcome {
    bool responded = false;  // false: no response (unusable URL, network, TLS, proxy, time-out, redirects)
    int status = 0;
    std::string body;  // at most the cap of the final response's body
};

inline constexpr int maxRedirects = 10;

// The POST and the redirects after it: 301, 302 and 303 continue as GET without body, 307 and 308
// repeat the POST; a redirect without Location is the final answer; an eleventh redirect or an
// unusable Location ends without response. Every URL of the chain, the first included, must pass
// the server rule (hopFault, common/settings_rules.h: https, or plain http to this computer only, no user before
// the host, a usable host name) or is never requested, the post ending without response; and a
// redirect from https to plain http is not followed (it would send the key in clear), as browsers
// and WinHTTP refuse it; from http to https it is. Each exchange ends by the one deadline of the
// whole.
httpOutcome followRedirects(std::string_view url, instant deadline, const exchangeFn& exchange);
