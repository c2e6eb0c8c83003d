#include "common/url.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
// Boost.URL's compiled part, in this translation unit alone: the library is then header-only for
// every build, the mingw one included.
#include <boost/url/src.hpp>

#include "common/ascii.h"
#include "common/idna.h"

namespace urls = boost::urls;

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hasControl(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

constexpr std::string_view hexDigits = "0123456789ABCDEF";

void appendEscaped(std::string& out, char c) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += hexDigits[b >> 4];
    out += hexDigits[b & 0x0F];
}

// Where the authority of a reference ends: after "//host" when it has one, at the start of the
// path otherwise.
std::size_t authorityEnd(std::string_view s) {
    std::size_t i = 0;
    if (!s.empty() && isAlpha(s[0])) {
        std::size_t j = 1;
        while (j < s.size() && (isAlpha(s[j]) || isDigit(s[j]) || s[j] == '+' || s[j] == '-' || s[j] == '.')) ++j;
        if (j < s.size() && s[j] == ':') i = j + 1;
    }
    if (s.substr(i, 2) != "//") return i;
    const std::size_t slash = s.find('/', i + 2);
    return slash == std::string_view::npos ? s.size() : slash;
}

// Boost.URL takes a URL only in its strict RFC 3986 form; what people and servers write also has
// blanks, non-ASCII bytes and brackets in paths, which browsers escape before they send. Every such
// byte is escaped here first; a "%" stays, Boost.URL checks the escapes.
std::string escapeRaw(std::string_view s) {
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/%";
    const std::size_t authority = authorityEnd(s);
    // Boost.URL 1.81 reads a name that begins with an IPv4 address ("127.0.0.1.example") as that
    // address followed by a path: the name's first digit escaped keeps it a name.
    std::size_t nameStart = std::string_view::npos;
    if (const std::size_t slashes = s.find("//"); slashes < authority) {
        const std::size_t at = s.substr(0, authority).rfind('@');
        const std::size_t host = at == std::string_view::npos || at < slashes ? slashes + 2 : at + 1;
        const std::size_t colon = s.find(':', host);
        const std::string_view name = s.substr(host, std::min(colon, authority) - host);
        if (!name.empty() && isDigit(name[0]) && !ipLiteral(name)) nameStart = host;
    }
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool bracket = (c == '[' || c == ']') && i < authority;  // an IPv6 literal
        if (i == nameStart) {
            appendEscaped(out, c);
        } else if (isAlpha(c) || isDigit(c) || kept.find(c) != std::string_view::npos || bracket) {
            out += c;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// A query as it is sent: escaped like the rest, except that a "%" that starts no escape stays as
// it stands, as browsers leave it. Boost.URL would refuse such a query: queries bypass it.
std::string escapeQuery(std::string_view s) {
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/[]?%";
    std::string out;
    for (const char c : s) {
        if (isAlpha(c) || isDigit(c) || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// A reference cut as RFC 3986 (appendix B) cuts it: the part before the query, which Boost.URL
// reads, and the query; the fragment is dropped.
struct refPieces {
    std::string_view main;
    bool hasQuery = false;
    std::string_view query;
};
refPieces cut(std::string_view s) {
    s = s.substr(0, s.find('#'));
    const std::size_t q = s.find('?');
    if (q == std::string_view::npos) return {s};
    return {s.substr(0, q), true, s.substr(q + 1)};
}

bool isHostByte(char c) {
    // Unreserved and sub-delimiters of RFC 3986, and the bytes of UTF-8 names.
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=";
    return isAlpha(c) || isDigit(c) || allowed.find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::optional<int> parsePort(std::string_view s) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    int v = 0;
    for (const char c : s) {
        if (!isDigit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return std::nullopt;
    return v;
}

std::string_view view(urls::string_view s) { return {s.data(), s.size()}; }

bool beyondAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

urlReading fault(urlFault f) { return {std::nullopt, f}; }

// The usable URL that v names, without its query.
urlReading fromBoost(const urls::url_view_base& v) {
    urlParts u;
    if (asciiEqualNoCase(view(v.scheme()), "https")) {
        u.https = true;
    } else if (!asciiEqualNoCase(view(v.scheme()), "http")) {
        return fault(urlFault::notHttp);
    }
    if (!v.has_authority()) return fault(urlFault::notHttp);
    switch (v.host_type()) {
    case urls::host_type::ipv6:
        u.host = std::string(view(v.encoded_host_address()));
        u.ipv6 = true;
        break;
    case urls::host_type::ipv4:
    case urls::host_type::name:
        u.host = v.host_address();
        if (u.host.empty()) return fault(urlFault::notHttp);
        // A name in letters of its own language is sent in its IDNA form, as browsers send it.
        if (beyondAscii(u.host)) {
            auto ascii = idnaHost(u.host);
            if (!ascii) return fault(urlFault::badHost);
            u.host = std::move(*ascii);
        }
        for (const char c : u.host)
            if (!isHostByte(c)) return fault(urlFault::badHost);
        break;
    default: return fault(urlFault::notHttp);  // an empty host, or an IPvFuture literal
    }
    u.port = u.https ? 443 : 80;
    if (v.has_port() && !v.port().empty()) {
        const auto p = parsePort(view(v.port()));
        if (!p) return fault(urlFault::badPort);
        u.port = *p;
    }
    if (v.has_userinfo()) u.userinfo = std::string(view(v.encoded_userinfo()));
    std::string_view path = view(v.encoded_path());
    // After an authority the path is empty or begins with "/"; Boost.URL 1.81 reads ":8x/" as port 8
    // and the path "x/".
    if (!path.empty() && path[0] != '/') return fault(urlFault::badPort);
    // Boost.URL 1.81 keeps the ".." segments that would climb above the root; RFC 3986 drops them.
    while (path.starts_with("/../")) path.remove_prefix(3);
    if (path == "/..") path = "/";
    u.path = path.empty() ? "/" : std::string(path);
    return {std::move(u), urlFault::none};
}

}  // namespace

std::string urlParts::target() const { return hasQuery ? path + "?" + query : path; }

std::string urlParts::authority() const {
    std::string out;
    if (!userinfo.empty()) out += userinfo + "@";
    out += ipv6 ? "[" + host + "]" : host;
    if (!defaultPort()) out += ":" + std::to_string(port);
    return out;
}

std::string urlParts::text() const { return std::string(https ? "https://" : "http://") + authority() + target(); }

urlReading readURL(std::string_view text) {
    if (hasControl(text)) return fault(urlFault::notHttp);
    const refPieces p = cut(text);
    const std::string main = escapeRaw(p.main);
    const auto parsed = urls::parse_absolute_uri(main);
    if (!parsed) return fault(urlFault::notHttp);
    // An absolute reference resolves to itself without its dot segments (RFC 3986, section 5.2.2).
    urls::url normal;
    if (!urls::resolve(*parsed, *parsed, normal)) return fault(urlFault::notHttp);
    urlReading r = fromBoost(normal);
    if (!r.url) return r;
    r.url->hasQuery = p.hasQuery;
    if (p.hasQuery) r.url->query = escapeQuery(p.query);
    return r;
}

std::optional<urlParts> parseURL(std::string_view text) { return readURL(text).url; }

std::optional<urlParts> resolveURL(const urlParts& base, std::string_view ref) {
    if (hasControl(ref)) return std::nullopt;
    const refPieces p = cut(ref);
    const std::string refMain = escapeRaw(p.main);
    const auto r = urls::parse_uri_reference(refMain);
    if (!r) return std::nullopt;
    urlParts baseMain = base;
    baseMain.hasQuery = false;
    const std::string baseText = escapeRaw(baseMain.text());
    const auto b = urls::parse_absolute_uri(baseText);
    if (!b) return std::nullopt;
    urls::url out;
    if (!urls::resolve(*b, *r, out)) return std::nullopt;
    auto u = fromBoost(out).url;
    if (!u) return std::nullopt;
    // RFC 3986, section 5.2.2: the reference's query, or the base's for a reference that has
    // nothing before its query or fragment.
    if (p.hasQuery) {
        u->hasQuery = true;
        u->query = escapeQuery(p.query);
    } else if (p.main.empty()) {
        u->hasQuery = base.hasQuery;
        u->query = base.query;
    }
    return u;
}

bool namesUser(std::string_view text) {
    const std::string main = escapeRaw(cut(text).main);
    const auto r = urls::parse_uri_reference(main);
    return r && r->has_userinfo();
}

std::optional<boost::asio::ip::address_v6> ipLiteral(std::string_view text) {
    // Hex digits, colons and dots only: no zone ("%eth0" names an interface), no NUL that would end
    // the text early, and none of the other forms that Windows' parser takes ("[::1]", "[::1]:80").
    for (const char c : text)
        if (hexValue(c) < 0 && c != ':' && c != '.') return std::nullopt;
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    if (a.is_v6()) return a.to_v6();
    // The system's parser may take short forms ("127.1") or leading zeros: only the usual form counts.
    if (a.to_v4().to_string() != text) return std::nullopt;
    return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4());
}

bool isLoopbackHost(std::string_view host) {
    if (asciiEqualNoCase(host, "localhost")) return true;
    const auto ip = ipLiteral(host);
    if (!ip) return false;
    if (ip->is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, *ip).is_loopback();
    return ip->is_loopback();
}

std::optional<httpTarget> absoluteHttpTarget(std::string_view target) {
    const auto r = urls::parse_absolute_uri(urls::string_view(target.data(), target.size()));
    if (!r || !asciiEqualNoCase(view(r->scheme()), "http") || !r->has_authority()) return std::nullopt;
    const std::string_view path = view(r->encoded_path());
    if (!path.empty() && path[0] != '/') return std::nullopt;  // Boost.URL's reading of "host:80x/"
    return httpTarget{view(r->encoded_authority()), path};
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
