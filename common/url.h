// URLs as the bridge reads them: the show server's address, a redirect's Location, a proxy
// variable, a request target of the panel. Parsing and reference resolution are Boost.URL's
// (RFC 3986); IP literals are Boost.Asio's. Pure: no sockets, no clock reads.
#pragma once

#include <boost/asio/ip/address_v6.hpp>
#include <optional>
#include <string>
#include <string_view>

// An absolute http or https URL, checked and put in the form that is sent.
struct urlParts {
    bool https = false;
    std::string userinfo;  // as written (percent escapes kept), empty when none
    // As written, escapes decoded, a name with letters beyond ASCII in its IDNA form ("xn--...", as
    // browsers send it: common/idna.h); an IPv6 literal without its brackets.
    std::string host;
    bool ipv6 = false;
    int port = 0;      // the effective port: the given one or the scheme's default
    std::string path;  // starts with "/", no dot segments; bytes that may not appear in a request line escaped
    bool hasQuery = false;
    std::string query;  // after "?", escaped likewise

    bool defaultPort() const { return port == (https ? 443 : 80); }
    std::string target() const;     // path and query, as in the request line
    std::string authority() const;  // [userinfo@]host[:port], the port only when not the default
    std::string text() const;       // the whole URL, without a fragment
};

// Why a text is no usable URL.
enum class urlFault {
    none,
    notHttp,  // no absolute http or https URL with a host (another scheme, no host, control bytes, bad escapes...)
    badPort,  // a port that is not a number from 1 to 65535
    badHost,  // a host with bytes no host name has, or a name beyond ASCII that has no IDNA form
};
struct urlReading {
    std::optional<urlParts> url;  // set exactly when fault is none
    urlFault fault = urlFault::notHttp;
};

// Reads an absolute http/https URL with a host, a port 1..65535, no control characters and valid
// percent escapes in the path. The scheme is matched without regard to case; the fragment is
// dropped; "." and ".." segments are resolved. Blanks and bytes that may not stand in a URL
// (non-ASCII ones, among others) are percent-escaped first, as browsers do; a query keeps a "%"
// that starts no escape, as browsers do too.
urlReading readURL(std::string_view text);
// The URL of readURL, nullopt for any fault.
std::optional<urlParts> parseURL(std::string_view text);

// Resolves a Location value against the URL it came from (RFC 3986, section 5.2). An absolute
// reference resolves to parseURL's form of itself, whatever the base.
std::optional<urlParts> resolveURL(const urlParts& base, std::string_view ref);

// The text names a user before its host ("scheme://user@host", "user:password@" included), read
// as a URL of any scheme.
bool namesUser(std::string_view text);

// An IP address in its usual text form: dotted decimal (four parts, no leading zeros) or RFC 4291
// (no zone); an IPv4 address comes back in its IPv4-mapped IPv6 form.
std::optional<boost::asio::ip::address_v6> ipLiteral(std::string_view text);

// The address is one of the loopback addresses (127.0.0.0/8, ::1, ::ffff:127.x.x.x) or the name
// "localhost".
bool isLoopbackHost(std::string_view host);

// An absolute-form request target ("http://127.0.0.1:6460/api/state?x") as a server reads it: the
// authority as written and the path. Nothing for a target of another scheme or another form.
struct httpTarget {
    std::string_view authority;
    std::string_view path;
};
std::optional<httpTarget> absoluteHttpTarget(std::string_view target);

// Percent escape decoding, for credentials written in URLs.
std::string percentDecode(std::string_view s);
