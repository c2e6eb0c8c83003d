// The uplink's HTTP(S) client: libcurl on POSIX systems, WinHTTP on Windows, with one behaviour.
// One client lives as long as its task and reuses connections. Certificates are checked against the
// system's trust store; redirects, proxies and usable URLs follow uplink/redirect.h, uplink/proxy.h
// and common/url.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "uplink/proxy.h"
#include "uplink/redirect.h"
#include "version.h"

// Sent with every request, the same on both sides: a CDN or a firewall in front of the show server
// may refuse requests that carry none.
inline constexpr char uplinkUserAgent[] = "TavrinsLightPont/" PONT_VERSION;

struct httpClient;
struct httpClientClose {
    void operator()(httpClient* c) const;
};
using httpClientHandle = std::unique_ptr<httpClient, httpClientClose>;

// Never null. A client whose library could not start answers every request with no response.
httpClientHandle openHttpClient();

// POSTs body as application/json to url and follows redirects. The whole of it (name resolution,
// connecting, TLS, redirects, sending, and reading at most maxBody bytes of the final body) ends
// within timeout; the rest of a longer body is left unread.
httpOutcome postJSON(httpClient& client, std::string_view url, std::string_view body, std::chrono::milliseconds timeout,
                     std::size_t maxBody);

// The platform's half: one request of the redirect chain (POST with body, or GET without), on
// the client's reused connections, ended by the deadline; at most cap bytes of the body are read.
hopResult exchangeOnce(httpClient& c, const urlParts& u, bool post, std::string_view body, instant deadline,
                       std::size_t cap);
