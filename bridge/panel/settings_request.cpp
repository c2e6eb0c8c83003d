#include "panel/settings_request.h"

#include <cstdint>

#include "state/settings_file.h"
#include "state/settings_scan.h"
#include "uplink/server_rule.h"
#include "uplink/url.h"

std::optional<settingsRequest> decodeSettings(std::string_view body) {
    const cfgScan scan = scanCfgJson(body, true);
    if (!scan.valid || !(scan.object || scan.null)) return std::nullopt;
    settingsRequest req;
    Config& cfg = req.cfg;
    using k = cfgMember::kind;
    for (const auto& m : scan.members) {
        if (m.type == k::null) continue;
        const bool number =
            m.field == cfgField::universe || m.field == cfgField::address || m.field == cfgField::silenceSeconds;
        const bool flag = m.field == cfgField::startWithWindows;
        const k wanted = m.field == cfgField::network ? k::network
                         : number                     ? k::integer
                         : flag                       ? k::boolean
                                                      : k::string;
        if (m.type != wanted) return std::nullopt;
        switch (m.field) {
        case cfgField::key: cfg.Key = m.text; break;
        case cfgField::server: cfg.Server = m.text; break;
        case cfgField::universe: cfg.Universe = m.number; break;
        case cfgField::address: cfg.Address = m.number; break;
        case cfgField::merge:
            // The later duplicate wins, even when it names no rule.
            req.merge = mergeRuleNamed(m.text);
            break;
        case cfgField::network: req.network = networkChoice{m.text, m.address}; break;
        case cfgField::startWithWindows: req.startWithWindows = m.flag; break;
        case cfgField::silence: req.silence = m.text; break;
        case cfgField::silenceSeconds: req.silenceSeconds = m.number; break;
        }
    }
    return req;
}

bool mergeSettings(Config& current, const settingsRequest& request) {
    const Config& requested = request.cfg;
    if (!requested.Key.empty() && !keyValid(requested.Key)) return false;
    if (!requested.Key.empty()) current.Key = requested.Key;
    // Compared as unsigned numbers, so that negative values fall out of range.
    if (static_cast<std::uint64_t>(requested.Universe) <= 63999) current.Universe = requested.Universe;
    if (static_cast<std::uint64_t>(requested.Address) - 1 < 505) current.Address = requested.Address;
    const std::string_view server = requested.Server;
    if (serverTaken(server)) {
        const auto last = server.find_last_not_of('/');
        current.Server = std::string(server.substr(0, last == std::string_view::npos ? 0 : last + 1));
    }
    if (request.merge) current.Merge = *request.merge;
    if (request.network && choiceTaken(*request.network)) current.Network = *request.network;
    current.Silence = judgeSilence(current.Silence, request.silence, request.silenceSeconds).rule;
    return true;
}

bool serverTaken(std::string_view server) { return serverFaultOf(server) == serverFault::none; }

bool serverRefused(std::string_view server) {
    if (namesUser(server)) return true;
    const serverFault fault = serverFaultOf(server);
    if (fault == serverFault::badHost) return true;
    return server.starts_with("http://localhost") && fault != serverFault::none;
}
