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
        case cfgField::key:
            if (m.type == k::string) into.Key = m.text;
            break;
        case cfgField::server:
            if (m.type == k::string) into.Server = m.text;
            break;
        case cfgField::universe:
            if (m.type == k::integer) into.Universe = m.number;
            break;
        case cfgField::address:
            if (m.type == k::integer) into.Address = m.number;
            break;
        case cfgField::merge:
            if (m.type == k::string) {
                if (const auto rule = mergeRuleNamed(m.text)) into.Merge = *rule;
            }
            break;
        case cfgField::network:
            // null, as saved for every network, is that default itself.
            if (m.type == k::null) into.Network = {};
            if (m.type == k::network) {
                const networkChoice choice{m.text, m.address};
                if (choiceTaken(choice)) into.Network = choice;
            }
            break;
        case cfgField::silence:
            if (m.type == k::string) into.Silence = judgeSilence(into.Silence, m.text, std::nullopt).rule;
            break;
        case cfgField::silenceSeconds:
            if (m.type == k::integer) into.Silence = judgeSilence(into.Silence, std::nullopt, m.number).rule;
            break;
        case cfgField::startWithWindows: break;  // kept in the registry, never in the file
        }
    }
}

std::string_view mergeRuleName(mergeRule rule) { return rule == mergeRule::ltp ? "ltp" : "htp"; }

std::optional<mergeRule> mergeRuleNamed(std::string_view name) {
    if (name == "htp") return mergeRule::htp;
    if (name == "ltp") return mergeRule::ltp;
    return std::nullopt;
}

Config loadCfg() {
    Config cfg = defaultConfig();
    if (auto bytes = readFile(cfgPath(), settingsFileLimit)) decodeCfg(*bytes, cfg);
    if (cfg.Address <= 0) cfg.Address = 1;
    return cfg;
}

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
