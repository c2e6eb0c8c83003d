#include "state/settings_file.h"

#include "common/json_text.h"
#include "state/settings_scan.h"

void decodeCfg(std::string_view bytes, Config& into) {
    const cfgScan scan = scanCfgJson(bytes, false);
    if (!scan.valid || !scan.object) return;
    // Members of the wrong kind keep what they hold; the others are still taken, the later
    // duplicate winning.
    for (const auto& m : scan.members) {
        using k = cfgMember::kind;
        switch (m.field) {
        case setting::key:
            if (m.type == k::string) into.Key = m.text;
            break;
        case setting::server:
            if (m.type == k::string) into.Server = m.text;
            break;
        case setting::universe:
            if (m.type == k::integer) into.Universe = m.number;
            break;
        case setting::address:
            if (m.type == k::integer) into.Address = m.number;
            break;
        case setting::merge:
            if (m.type == k::string) {
                if (const auto rule = mergeRuleNamed(m.text)) into.Merge = *rule;
            }
            break;
        case setting::network:
            // null, as saved for every network, is that default itself.
            if (m.type == k::null) into.Network = {};
            if (m.type == k::network && checkNetwork(m.text, m.address).kind == verdictKind::use)
                into.Network = networkChoice{m.text, m.address};
            break;
        case setting::silence:
            if (m.type == k::string) {
                if (const auto action = silenceActionNamed(m.text)) into.Silence.action = *action;
            }
            break;
        case setting::silenceSeconds:
            if (m.type == k::integer && checkSilenceSeconds(m.number).kind == verdictKind::use)
                into.Silence.seconds = m.number;
            break;
        case setting::startWithWindows: break;  // kept in the registry, never in the file
        }
    }
}

std::string_view mergeRuleName(mergeRule rule) { return rule == mergeRule::ltp ? "ltp" : "htp"; }

std::optional<mergeRule> mergeRuleNamed(std::string_view name) {
    const mergeVerdict v = checkMerge(name);
    if (v.kind != verdictKind::use) return std::nullopt;
    return v.rule == "ltp" ? mergeRule::ltp : mergeRule::htp;
}

loadedSettings settingsFromFile(const std::optional<std::string>& bytes) {
    loadedSettings out{defaultConfig()};
    Config& cfg = out.cfg;
    if (bytes) decodeCfg(*bytes, cfg);
    cfg.Address = addressFromFile(cfg.Address);
    // The stored server is used as it stands when its verdict is to use it; otherwise (left aside or
    // refused alike: nobody is there to be told at start) the default takes its place and the panel
    // says why. An empty one is simply no server.
    const serverVerdict v = checkServer(cfg.Server);
    if (v.kind == verdictKind::use) {
        out.serverInUse = v.inUse;
    } else {
        if (v.fault != settingFault::none) out.setAside = {cfg.Server, v.fault};
        cfg.Server = defaultConfig().Server;
    }
    return out;
}

loadedSettings loadSettings() { return settingsFromFile(readFile(cfgPath(), settingsFileLimit)); }

Config loadCfg() { return loadSettings().cfg; }

std::string encodeCfg(const Config& cfg) {
    std::string out = "{\n  \"key\": ";
    appendJsonString(out, cfg.Key);
    out += ",\n  \"universe\": " + std::to_string(cfg.Universe);
    out += ",\n  \"address\": " + std::to_string(cfg.Address);
    out += ",\n  \"server\": ";
    appendJsonString(out, cfg.Server);
    out += ",\n  \"merge\": \"";
    out += mergeRuleName(cfg.Merge);
    // Every network: null. One: its name and address, so that a restart finds it again.
    out += "\",\n  \"network\": ";
    if (cfg.Network.all()) {
        out += "null";
    } else {
        out += "{\"name\": ";
        appendJsonString(out, cfg.Network.name);
        out += ", \"address\": ";
        appendJsonString(out, cfg.Network.address);
        out += '}';
    }
    out += ",\n  \"silence\": \"";
    out += silenceActionName(cfg.Silence.action);
    out += "\",\n  \"silenceSeconds\": " + std::to_string(cfg.Silence.seconds);
    out += "\n}";
    return out;
}

std::optional<fileError> saveCfg(const Config& cfg) {
    const std::string path = cfgPath();
    if (auto err = makeDirs(parentPath(path), 0700)) return err;
    return writeFileAtomic(path, encodeCfg(cfg), 0600);
}

std::unique_lock<std::mutex> settingsTurn() {
    static std::mutex turn;
    return std::unique_lock(turn);
}
