#include "uplink/httprules.h"

#include <array>
#include <cstdint>
#include <vector>

#include "common/self.h"

namespace {

using ipBytes = std::array<std::uint8_t, 16>;  // IPv4 in its IPv4-mapped IPv6 form

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerASCII(c);
    return out;
}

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

// Dotted decimal, four parts 0..255 without leading zeros.
std::optional<ipBytes> parseIPv4(std::string_view s) {
    ipBytes ip{};
    ip[10] = ip[11] = 0xFF;
    std::size_t part = 0, i = 0;
    while (part < 4) {
        std::size_t j = i;
        int v = 0;
        while (j < s.size() && isDigit(s[j]) && j - i < 3) v = v * 10 + (s[j++] - '0');
        if (j == i || v > 255 || (j - i > 1 && s[i] == '0')) return std::nullopt;
        ip[12 + part++] = static_cast<std::uint8_t>(v);
        if (part < 4) {
            if (j >= s.size() || s[j] != '.') return std::nullopt;
            ++j;
        }
        i = j;
    }
    if (i != s.size()) return std::nullopt;
    return ip;
}

// RFC 4291 text form: hex groups, one "::" at most, an IPv4 tail allowed; no zone.
std::optional<ipBytes> parseIPv6(std::string_view s) {
    std::vector<std::uint16_t> head, tail;
    bool ellipsis = false;
    std::size_t i = 0;
    if (s.substr(0, 2) == "::") {
        ellipsis = true;
        i = 2;
    }
    while (i < s.size()) {
        auto& groups = ellipsis ? tail : head;
        // An IPv4 tail takes the last two groups.
        const std::size_t next = s.find(':', i);
        const std::string_view piece = s.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
        if (next == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            const auto v4 = parseIPv4(piece);
            if (!v4) return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>((*v4)[12] << 8 | (*v4)[13]));
            groups.push_back(static_cast<std::uint16_t>((*v4)[14] << 8 | (*v4)[15]));
            i = s.size();
            break;
        }
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        unsigned v = 0;
        for (const char c : piece) {
            const int h = hexValue(c);
            if (h < 0) return std::nullopt;
            v = v << 4 | static_cast<unsigned>(h);
        }
        groups.push_back(static_cast<std::uint16_t>(v));
        if (next == std::string_view::npos) {
            i = s.size();
            break;
        }
        i = next + 1;
        if (i < s.size() && s[i] == ':') {
            if (ellipsis) return std::nullopt;
            ellipsis = true;
            ++i;
        } else if (i == s.size()) {
            return std::nullopt;  // a trailing single ":"
        }
    }
    const std::size_t n = head.size() + tail.size();
    if (ellipsis ? n > 7 : n != 8) return std::nullopt;
    ipBytes ip{};
    std::size_t k = 0;
    for (const auto g : head) {
        ip[k++] = static_cast<std::uint8_t>(g >> 8);
        ip[k++] = static_cast<std::uint8_t>(g);
    }
    k = 16 - 2 * tail.size();
    for (const auto g : tail) {
        ip[k++] = static_cast<std::uint8_t>(g >> 8);
        ip[k++] = static_cast<std::uint8_t>(g);
    }
    return ip;
}

std::optional<ipBytes> parseIP(std::string_view s) {
    if (auto v4 = parseIPv4(s)) return v4;
    return parseIPv6(s);
}

bool isMappedIPv4(const ipBytes& ip) {
    for (std::size_t i = 0; i < 10; ++i)
        if (ip[i]) return false;
    return ip[10] == 0xFF && ip[11] == 0xFF;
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

bool isHostByte(char c) {
    // Unreserved and sub-delimiters of RFC 3986, and the bytes of UTF-8 names.
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=";
    return isAlpha(c) || isDigit(c) || allowed.find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
}

struct hostPort {
    std::string host;
    bool ipv6 = false;
    std::optional<int> port;  // nullopt when not written
};

// host, host:port, [v6] or [v6]:port; an empty port after the colon counts as not written.
std::optional<hostPort> splitAuthorityHost(std::string_view s) {
    hostPort out;
    std::string_view rest;
    if (!s.empty() && s[0] == '[') {
        const std::size_t close = s.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view h = s.substr(1, close - 1);
        if (!parseIPv6(h)) return std::nullopt;
        out.host = std::string(h);
        out.ipv6 = true;
        rest = s.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return std::nullopt;
    } else {
        const std::size_t colon = s.find(':');
        const std::string_view h = s.substr(0, colon);
        if (h.empty()) return std::nullopt;
        for (const char c : h)
            if (!isHostByte(c)) return std::nullopt;
        out.host = std::string(h);
        if (colon != std::string_view::npos) rest = s.substr(colon);
    }
    if (rest.size() > 1) {
        const auto p = parsePort(rest.substr(1));
        if (!p) return std::nullopt;
        out.port = *p;
    }
    return out;
}

const char* hexDigits = "0123456789ABCDEF";

// Escapes what may not stand in a request line; keeps what already is an escape.
std::optional<std::string> escapeTargetPart(std::string_view s, bool query) {
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/[]";
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            const bool escape = i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0;
            if (!escape && !query) return std::nullopt;
            out += c;
        } else if (isAlpha(c) || isDigit(c) || kept.find(c) != std::string_view::npos || (query && c == '?')) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hexDigits[b >> 4];
            out += hexDigits[b & 0x0F];
        }
    }
    return out;
}

// The scheme of an absolute reference, or empty when the text has none.
std::string_view schemeOf(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return {};
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') return s.substr(0, i);
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return {};
    }
    return {};
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const std::size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const std::size_t next = in.find('/', 1);
            const std::string_view seg = in.substr(0, next);
            out += seg;
            in.remove_prefix(seg.size());
        }
    }
    return out;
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

std::optional<urlParts> parseURL(std::string_view text) {
    if (hasControl(text)) return std::nullopt;
    const std::string scheme = lower(schemeOf(text));
    urlParts u;
    if (scheme == "https") {
        u.https = true;
    } else if (scheme != "http") {
        return std::nullopt;
    }
    std::string_view rest = text.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const std::size_t authEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authEnd);
    rest = authEnd == std::string_view::npos ? std::string_view{} : rest.substr(authEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        u.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    const auto hp = splitAuthorityHost(authority);
    if (!hp) return std::nullopt;
    u.host = hp->host;
    u.ipv6 = hp->ipv6;
    u.port = hp->port.value_or(u.https ? 443 : 80);
    const std::size_t q = rest.find('?');
    const auto path = escapeTargetPart(rest.substr(0, q), false);
    if (!path) return std::nullopt;
    u.path = path->empty() ? "/" : *path;
    if (q != std::string_view::npos) {
        u.hasQuery = true;
        u.query = *escapeTargetPart(rest.substr(q + 1), true);
    }
    return u;
}

std::optional<urlParts> resolveURL(const urlParts& base, std::string_view ref) {
    if (hasControl(ref)) return std::nullopt;
    if (!schemeOf(ref).empty()) return parseURL(ref);
    const std::string scheme = base.https ? "https:" : "http:";
    if (ref.substr(0, 2) == "//") return parseURL(scheme + std::string(ref));
    if (const std::size_t hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
    const std::size_t q = ref.find('?');
    const std::string_view refPath = ref.substr(0, q);
    std::string path;
    bool hasQuery = q != std::string_view::npos;
    std::string query = hasQuery ? std::string(ref.substr(q + 1)) : std::string();
    if (refPath.empty()) {
        path = base.path;
        if (!hasQuery) {
            hasQuery = base.hasQuery;
            query = base.query;
        }
    } else if (refPath[0] == '/') {
        path = removeDotSegments(refPath);
    } else {
        const std::size_t slash = base.path.rfind('/');
        path = removeDotSegments(base.path.substr(0, slash + 1) + std::string(refPath));
    }
    return parseURL(scheme + "//" + base.authority() + path + (hasQuery ? "?" + query : ""));
}

bool isLoopbackHost(std::string_view host) {
    if (lower(host) == "localhost") return true;
    const auto ip = parseIP(host);
    if (!ip) return false;
    if (isMappedIPv4(*ip)) return (*ip)[12] == 127;
    for (std::size_t i = 0; i < 15; ++i)
        if ((*ip)[i]) return false;
    return (*ip)[15] == 1;
}

namespace {

std::string envValue(const char* upper, const char* lowerName) {
    std::string v = ::envValue(upper);
    return v.empty() ? ::envValue(lowerName) : v;
}

bool inBlock(const ipBytes& ip, const ipBytes& net, int bits) {
    for (int i = 0; i < 128 && i < bits; ++i) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
        if ((ip[static_cast<std::size_t>(i / 8)] & mask) != (net[static_cast<std::size_t>(i / 8)] & mask))
            return false;
    }
    return true;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

proxyEnv proxyEnvFromProcess() {
    return {envValue("HTTP_PROXY", "http_proxy"), envValue("HTTPS_PROXY", "https_proxy"),
            envValue("NO_PROXY", "no_proxy")};
}

std::string proxyChoice::url() const {
    std::string out = "http://";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    out += ":" + std::to_string(port);
    return out;
}

bool noProxyMatches(std::string_view noProxy, std::string_view hostIn, int port) {
    const std::string host = lower(hostIn);
    const auto hostIP = parseIP(host);
    const std::string portText = std::to_string(port);
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        std::size_t comma = noProxy.find(',', start);
        if (comma == std::string_view::npos) comma = noProxy.size();
        const std::string entry = lower(trimSpaces(noProxy.substr(start, comma - start)));
        start = comma + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // A CIDR block.
        if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
            const std::string_view netText = std::string_view(entry).substr(0, slash);
            const auto net = parseIP(netText);
            const std::string_view bitsText = std::string_view(entry).substr(slash + 1);
            if (!net || bitsText.empty() || bitsText.size() > 3) continue;
            int bits = 0;
            bool digits = true;
            for (const char c : bitsText) {
                digits = digits && isDigit(c);
                bits = bits * 10 + (c - '0');
            }
            const bool v4 = isMappedIPv4(*net) && netText.find(':') == std::string_view::npos;
            if (!digits || bits > (v4 ? 32 : 128)) continue;
            if (hostIP && isMappedIPv4(*hostIP) == v4 && inBlock(*hostIP, *net, v4 ? bits + 96 : bits)) return true;
            continue;
        }
        // host, host:port, [v6], [v6]:port, or a bare IPv6 address.
        std::string entryHost = entry, entryPort;
        if (entry[0] == '[') {
            const std::size_t close = entry.find(']');
            if (close == std::string::npos) continue;
            entryHost = entry.substr(1, close - 1);
            if (close + 1 < entry.size()) {
                if (entry[close + 1] != ':') continue;
                entryPort = entry.substr(close + 2);
            }
        } else if (entry.find(':') != std::string::npos && entry.find(':') == entry.rfind(':')) {
            entryHost = entry.substr(0, entry.find(':'));
            entryPort = entry.substr(entry.find(':') + 1);
        }
        if (entryHost.empty()) continue;
        const bool portOK = entryPort.empty() || entryPort == portText;
        if (const auto entryIP = parseIP(entryHost)) {
            if (hostIP && *hostIP == *entryIP && portOK) return true;
            continue;
        }
        // "*.example.com" is ".example.com"; "example.com" takes in the name itself and its subdomains.
        if (entryHost.size() > 1 && entryHost[0] == '*' && entryHost[1] == '.') entryHost.erase(0, 1);
        const bool matchItself = entryHost[0] != '.';
        if (matchItself) entryHost.insert(0, ".");
        const bool suffix = host.size() >= entryHost.size() &&
                            host.compare(host.size() - entryHost.size(), entryHost.size(), entryHost) == 0;
        if ((suffix || (matchItself && host == entryHost.substr(1))) && portOK) return true;
    }
    return false;
}

proxyChoice proxyFor(const urlParts& u, const proxyEnv& env) {
    proxyChoice c;
    const std::string_view raw = u.https ? env.httpsProxy : env.httpProxy;
    if (raw.empty() || isLoopbackHost(u.host) || noProxyMatches(env.noProxy, u.host, u.port)) return c;
    c.how = proxyChoice::kind::unusable;
    if (hasControl(raw)) return c;
    std::string_view rest = raw;
    if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
        if (lower(rest.substr(0, sep)) != "http") return c;
        rest.remove_prefix(sep + 3);
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string userinfo;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    const auto hp = splitAuthorityHost(authority);
    if (!hp) return c;
    c.how = proxyChoice::kind::proxy;
    c.host = hp->host;
    c.port = hp->port.value_or(80);
    c.userinfo = userinfo;
    return c;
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

httpOutcome followRedirects(std::string_view url, instant deadline, const exchangeFn& exchange) {
    auto u = parseURL(url);
    bool post = true;
    for (int redirects = 0; u; ++redirects) {
        hopResult r = exchange(*u, post, deadline);
        if (!r.responded) return {};
        const bool toGet = r.status == 301 || r.status == 302 || r.status == 303;
        const bool repeat = r.status == 307 || r.status == 308;
        if ((!toGet && !repeat) || r.location.empty()) return {true, r.status, std::move(r.body)};
        if (redirects == maxRedirects) return {};
        u = resolveURL(*u, r.location);
        if (toGet) post = false;
    }
    return {};
}
