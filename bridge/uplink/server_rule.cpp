#include "uplink/server_rule.h"

#include <algorithm>

namespace {

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool dnsName(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::string_view last;
    for (std::size_t from = 0;;) {
        const std::size_t dot = name.find('.', from);
        const std::string_view label = name.substr(from, dot == std::string_view::npos ? dot : dot - from);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!isLetterOrDigit(c) && c != '-') return false;
        last = label;
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host of a text that begins with "<scheme>://", read roughly as a browser would: up to the
// path, the query or the fragment, after the last "@", before the port; escapes decoded.
struct roughHost {
    std::string host;
    bool ipv6 = false;
};
roughHost hostOfText(std::string_view server) {
    std::string_view rest = server.substr(server.find("//") + 2);
    rest = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        return {std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1)), true};
    }
    return {percentDecode(rest.substr(0, rest.rfind(':'))), false};
}

}  // namespace

bool hostNameUsable(std::string_view host, bool ipv6Literal) {
    const bool colon = host.find(':') != std::string_view::npos;
    if (ipv6Literal) return colon && ipLiteral(host);
    if (colon) return false;  // an IPv6 address stands in brackets
    return ipLiteral(host) || dnsName(host);
}

serverFault serverFaultOf(const urlParts& u) {
    if (!u.userinfo.empty()) return serverFault::namesUser;
    if (!hostNameUsable(u.host, u.ipv6)) return serverFault::badHost;
    if (u.https) return serverFault::none;
    // Plain http only to this computer, named exactly so: "localhost.example" is elsewhere.
    const bool here = u.ipv6 ? u.host == "::1" : u.host == "localhost" || u.host == "127.0.0.1";
    return here ? serverFault::none : serverFault::plainElsewhere;
}

serverFault serverFaultOf(std::string_view server) {
    if (!server.starts_with("https://") && !server.starts_with("http://")) return serverFault::notUsable;
    if (namesUser(server)) return serverFault::namesUser;
    const roughHost rough = hostOfText(server);
    if (!rough.host.empty() && !hostNameUsable(rough.host, rough.ipv6)) return serverFault::badHost;
    const auto u = parseURL(server);
    if (!u) return serverFault::notUsable;
    return serverFaultOf(*u);
}

std::string serverFaultText(serverFault fault) {
    switch (fault) {
    case serverFault::none: return "";
    case serverFault::notUsable: return "ce n’est pas une adresse https:// utilisable";
    case serverFault::namesUser: return "elle porte un nom d’utilisateur avant le nom du serveur";
    case serverFault::badHost:
        return "le nom du serveur n’est ni une adresse IP ni un nom de domaine (lettres, chiffres et traits d’union)";
    case serverFault::plainElsewhere:
        return "en http simple, la clé passerait en clair vers un autre ordinateur\u00A0; seul celui-ci (localhost, "
               "127.0.0.1 ou [::1]) est permis, sinon https://";
    }
    return "";
}

std::string setAsideRefusedServer(Config& cfg) {
    if (serverFaultOf(cfg.Server) == serverFault::none) return "";
    std::string stored = std::move(cfg.Server);
    cfg.Server = defaultConfig().Server;
    return stored;
}
