#include "uplink/proxy.h"

#include <array>
#include <cstdint>

#include "common/ascii.h"
#include "common/self.h"

namespace {

std::string envValue(const char* upper, const char* lowerName) {
    std::string v = ::envValue(upper);
    return v.empty() ? ::envValue(lowerName) : v;
}

bool inBlock(const std::array<unsigned char, 16>& ip, const std::array<unsigned char, 16>& net, int bits) {
    for (int i = 0; i < 128 && i < bits; ++i) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
        if ((ip[static_cast<std::size_t>(i / 8)] & mask) != (net[static_cast<std::size_t>(i / 8)] & mask)) return false;
    }
    return true;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

bool noProxyMatches(std::string_view noProxy, std::string_view host, int port) {
    const auto hostIP = ipLiteral(host);
    const std::string portText = std::to_string(port);
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        std::size_t comma = noProxy.find(',', start);
        if (comma == std::string_view::npos) comma = noProxy.size();
        const std::string_view entry = trimSpaces(noProxy.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // A CIDR block.
        if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
            const std::string_view netText = entry.substr(0, slash);
            const auto net = ipLiteral(netText);
            const std::string_view bitsText = entry.substr(slash + 1);
            if (!net || bitsText.empty() || bitsText.size() > 3) continue;
            int bits = 0;
            bool digits = true;
            for (const char c : bitsText) {
                digits = digits && isDigit(c);
                bits = bits * 10 + (c - '0');
            }
            const bool v4 = net->is_v4_mapped() && netText.find(':') == std::string_view::npos;
            if (!digits || bits > (v4 ? 32 : 128)) continue;
            if (hostIP && hostIP->is_v4_mapped() == v4 &&
                inBlock(hostIP->to_bytes(), net->to_bytes(), v4 ? bits + 96 : bits))
                return true;
            continue;
        }
        // host, host:port, [v6], [v6]:port, or a bare IPv6 address.
        std::string_view entryHost = entry, entryPort;
        if (entry[0] == '[') {
            const std::size_t close = entry.find(']');
            if (close == std::string_view::npos) continue;
            entryHost = entry.substr(1, close - 1);
            if (close + 1 < entry.size()) {
                if (entry[close + 1] != ':') continue;
                entryPort = entry.substr(close + 2);
            }
        } else if (entry.find(':') != std::string_view::npos && entry.find(':') == entry.rfind(':')) {
            entryHost = entry.substr(0, entry.find(':'));
            entryPort = entry.substr(entry.find(':') + 1);
        }
        if (entryHost.empty()) continue;
        const bool portOK = entryPort.empty() || entryPort == portText;
        if (const auto entryIP = ipLiteral(entryHost)) {
            if (hostIP && *hostIP == *entryIP && portOK) return true;
            continue;
        }
        // "*.example.com" is ".example.com"; "example.com" takes in the name itself and its subdomains.
        if (entryHost.size() > 1 && entryHost[0] == '*' && entryHost[1] == '.') entryHost.remove_prefix(1);
        const bool subdomains = entryHost[0] == '.';
        const std::string_view name = subdomains ? entryHost.substr(1) : entryHost;
        const bool itself = !subdomains && asciiEqualNoCase(host, name);
        const bool below = host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
                           asciiEqualNoCase(host.substr(host.size() - name.size()), name);
        if ((itself || below) && portOK) return true;
    }
    return false;
}

proxyChoice proxyFor(const urlParts& u, const proxyEnv& env) {
    proxyChoice c;
    const std::string_view raw = u.https ? env.httpsProxy : env.httpProxy;
    if (raw.empty() || isLoopbackHost(u.host) || noProxyMatches(env.noProxy, u.host, u.port)) return c;
    c.how = proxyChoice::kind::unusable;
    for (const char ch : raw)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return c;
    std::string_view rest = raw;
    if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
        if (!asciiEqualNoCase(rest.substr(0, sep), "http")) return c;
        rest.remove_prefix(sep + 3);
    }
    // Only the authority counts; a path after it is ignored.
    const auto proxy = parseURL("http://" + std::string(rest.substr(0, rest.find_first_of("/?#"))));
    if (!proxy) return c;
    c.how = proxyChoice::kind::proxy;
    c.host = proxy->host;
    c.port = proxy->port;
    c.userinfo = proxy->userinfo;
    return c;
}
