// The one rule for every address the key is posted to: the show server's setting, each redirect
// after it, and a server left in the settings file by an earlier build or by hand. Pure.
#pragma once

#include <string>
#include <string_view>

#include "state/state.h"
#include "uplink/url.h"

// Why an address is not one the key may be sent to; none when it is.
enum class serverFault {
    none,
    notUsable,       // no http or https URL that can be requested (empty, another scheme, no host...)
    namesUser,       // a user before the host ("https://user@host")
    badHost,         // a host that is neither an IP address nor a DNS name (see hostNameUsable)
    plainElsewhere,  // plain http to another computer than this one: the key would travel in clear
};

// An IP literal (dotted decimal, or IPv6 in brackets in a URL) or a DNS name: labels of ASCII
// letters, digits and hyphens (1 to 63 bytes, no hyphen at either end) joined by dots, at most 253
// bytes, one final dot allowed, the last label not all digits (that would be an address in a form
// that systems read differently). Names in other scripts are not taken: their ASCII form (xn--) is.
bool hostNameUsable(std::string_view host, bool ipv6Literal = false);

// The rule for a URL as it is requested: https to any usable host, plain http only to this
// computer named exactly localhost, 127.0.0.1 or [::1]; never a user before the host.
serverFault serverFaultOf(const urlParts& url);

// The same for a server setting as text, which must begin with "https://" or "http://" as written
// (lower case). badHost is also found where the text is no URL because of its host ("https://a b").
serverFault serverFaultOf(std::string_view server);

// Why the stored address is not used, in French, for the panel: "" for none.
std::string serverFaultText(serverFault fault);

// A server that the settings file gave and that the rule refuses is not used: the built-in default
// takes its place in cfg, and the stored text is returned (for the panel, which says why). ""
// when the stored server is used as it stands.
std::string setAsideRefusedServer(Config& cfg);
