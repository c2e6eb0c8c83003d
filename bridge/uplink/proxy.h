// When the uplink goes through a proxy from the environment, and which. Pure: no sockets.
#pragma once

#include <string>
#include <string_view>

#include "common/url.h"

// The proxy variables as the process sees them; an unset variable and an empty one are alike.
struct proxyEnv {
    std::string httpProxy;   // HTTP_PROXY, else http_proxy
    std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
    std::string noProxy;     // NO_PROXY, else no_proxy
};
proxyEnv proxyEnvFromProcess();

struct proxyChoice {
    enum class kind { direct, proxy, unusable } how = kind::direct;
    std::string host;  // the proxy; an IPv6 literal without brackets
    int port = 0;
    std::string userinfo;     // user:password as written in the variable, percent escapes kept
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
