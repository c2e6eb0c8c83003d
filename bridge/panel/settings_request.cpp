#include "panel/settings_request.h"

#include "state/settings_file.h"
#include "state/settings_scan.h"

std::optional<settingsRequest> decodeSettingsRequest(std::string_view body) {
    const cfgScan scan = scanCfgJson(body, true);
    if (!scan.valid || !(scan.object || scan.null)) return std::nullopt;
    settingsRequest req;
    using k = cfgMember::kind;
    for (const auto& m : scan.members) {
        if (m.type == k::null) {
            // Null asks for nothing: as if the member were not there, an earlier one included.
            switch (m.field) {
            case setting::key: req.key.clear(); break;
            case setting::universe: req.universe = 0; break;
            case setting::address: req.address.reset(); break;
            case setting::server: req.server.clear(); break;
            case setting::merge: req.merge.reset(); break;
            case setting::network: req.network.reset(); break;
            case setting::startWithWindows: req.startWithWindows.reset(); break;
            case setting::silence: req.silence.reset(); break;
            case setting::silenceSeconds: req.silenceSeconds.reset(); break;
            }
            continue;
        }
        const bool number =
            m.field == setting::universe || m.field == setting::address || m.field == setting::silenceSeconds;
        const bool flag = m.field == setting::startWithWindows;
        const k wanted = m.field == setting::network ? k::network : number ? k::integer : flag ? k::boolean : k::string;
        if (m.type != wanted) return std::nullopt;
        switch (m.field) {
        case setting::key: req.key = m.text; break;
        case setting::server: req.server = m.text; break;
        case setting::universe: req.universe = m.number; break;
        case setting::address: req.address = m.number; break;
        case setting::merge: req.merge = m.text; break;
        case setting::network: req.network = networkChoice{m.text, m.address}; break;
        case setting::startWithWindows: req.startWithWindows = m.flag; break;
        case setting::silence: req.silence = m.text; break;
        case setting::silenceSeconds: req.silenceSeconds = m.number; break;
        }
    }
    return req;
}

settingsOutcome applySettingsRequest(Config& cfg, const settingsRequest& r, bool sessionApplies) {
    settingsOutcome out;
    Config next = cfg;
    const auto aside = [&](setting s, const settingVerdict& v) {
        out.leftAside[static_cast<std::size_t>(s)] = v.fault;
    };
    // The first refusal, in the order of the settings, answers the request.
    const auto judge = [&](setting s, const settingVerdict& v) {
        if (v.kind == verdictKind::refuse && out.refusal == settingFault::none) out.refusal = v.fault;
        if (v.kind == verdictKind::leaveAside) aside(s, v);
        return v.kind == verdictKind::use;
    };
    if (judge(setting::key, checkKey(r.key))) next.Key = r.key;
    if (judge(setting::universe, checkUniverse(r.universe))) next.Universe = r.universe;
    if (r.address && judge(setting::address, checkAddress(*r.address))) next.Address = *r.address;
    const serverVerdict server = checkServer(r.server);
    if (judge(setting::server, server)) {
        next.Server = server.text;
        out.serverInUse = server.inUse;
    }
    if (r.merge) {
        const mergeVerdict merge = checkMerge(*r.merge);
        if (judge(setting::merge, merge)) next.Merge = *mergeRuleNamed(merge.rule);
    }
    if (r.network && judge(setting::network, checkNetwork(r.network->name, r.network->address)))
        next.Network = *r.network;
    if (r.silence) {
        const silenceVerdict silence = checkSilence(*r.silence);
        if (judge(setting::silence, silence)) next.Silence.action = *silenceActionNamed(silence.action);
    }
    if (r.silenceSeconds && judge(setting::silenceSeconds, checkSilenceSeconds(*r.silenceSeconds)))
        next.Silence.seconds = *r.silenceSeconds;
    if (r.startWithWindows)
        judge(setting::startWithWindows, checkStartWithWindows(*r.startWithWindows, sessionApplies));
    if (out.refusal != settingFault::none) {
        out.leftAside = {};
        out.serverInUse.reset();
        return out;
    }
    cfg = std::move(next);
    return out;
}
