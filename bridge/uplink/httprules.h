// The rules the uplink's HTTP client follows on every platform, kept apart from the platform's HTTP
// library so that both sides behave alike: which URLs are usable, how a redirect is resolved and
// followed, and when a proxy from the environment is used. Pure: no sockets, no clock reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/state.h"

// An absolute http or https URL, checked and put in the form that is sent.
struct urlParts {
    bool https = false;
    std::string userinfo;   // as written (percent escapes kept), empty when none
    std::string host;       // as written; an IPv6 literal without its brackets
    bool ipv6 = false;
    int port = 0;           // the effective port: the given one or the scheme's default
    std::string path;       // starts with "/"; bytes that may not appear in a request line escaped
    bool hasQuery = false;
    std::string query;      // after "?", escaped likewise

    bool defaultPort() const { return port == (https ? 443 : 80); }
    std::string target() const;     // path and query, as in the request line
    std::string authority() const;  // [userinfo@]host[:port], the port only when not the default
    std::string text() const;       // the whole URL, without a fragment
};

// nullopt for anything but an absolute http/https URL with a host, a port 1..65535, no control
// characters and valid percent escapes in the path. The scheme is matched without regard to case;
// the fragment is dropped.
std::optional<urlParts> parseURL(std::string_view text);

// Resolves a Location value against the URL it came from (RFC 3986, section 5.2).
std::optional<urlParts> resolveURL(const urlParts& base, std::string_view ref);

// The address is one of the loopback addresses (127.0.0.0/8, ::1, ::ffff:127.x.x.x) or the name
// "localhost".
bool isLoopbackHost(std::string_view host);

// The proxy variables as the process sees them; an unset variable and an empty one are alike.
struct proxyEnv {
    std::string httpProxy;   // HTTP_PROXY, else http_proxy
    std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
    std::string noProxy;     // NO_PROXY, else no_proxy
};
proxyEnv proxyEnvFromProcess();

struct proxyChoice {
    enum class kind { direct, proxy, unusable } how = kind::direct;
    std::string host;      // the proxy; an IPv6 literal without brackets
    int port = 0;
    std::string userinfo;  // user:password as written in the variable, percent escapes kept
    std::string url() const;  // http://[userinfo@]host:port
};

// The proxy for a request to u: HTTPS_PROXY for https, HTTP_PROXY for http, none for localhost and
// loopback addresses nor for hosts that NO_PROXY names. A value without a scheme is an http proxy;
// only http proxies are supported, any other scheme makes the proxy unusable (and the request fails
// rather than go around it).
proxyChoice proxyFor(const urlParts& u, const proxyEnv& env);

// NO_PROXY matching: "*"; comma-separated entries, each an IP address, a CIDR block, or a domain
// ("example.com" and ".example.com" both take in subdomains, the first also the name itself),
// optionally with ":port".
bool noProxyMatches(std::string_view noProxy, std::string_view host, int port);

// Percent escape decoding, for credentials written in URLs.
std::string percentDecode(std::string_view s);

// One exchange of the redirect chain, as a platform's HTTP library carries it out.
struct hopResult {
    bool responded = false;  // a final status line and its headers arrived
    int status = 0;
    std::string location;    // the Location header, empty when none
    std::string body;        // the first bytes of the body, at most the cap asked for
};
// Sends one request: POST with the body and Content-Type application/json, or GET without either.
using exchangeFn = std::function<hopResult(const urlParts& url, bool post, instant deadline)>;

struct httpOutcome {
    bool responded = false;  // false: no response (unusable URL, network, TLS, proxy, time-out, redirects)
    int status = 0;
    std::string body;        // at most the cap of the final response's body
};

inline constexpr int maxRedirects = 10;

// The POST and the redirects after it: 301, 302 and 303 continue as GET without body, 307 and 308
// repeat the POST; a redirect without Location is the final answer; an eleventh redirect or an
// unusable Location ends without response. Each exchange ends by the one deadline of the whole.
httpOutcome followRedirects(std::string_view url, instant deadline, const exchangeFn& exchange);
