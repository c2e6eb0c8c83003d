// The settings request: the body of POST /api/config, cut to the 4096 bytes the panel reads, goes
// through its decoder and the verdicts of each value over the settings in force. The result must
// respect those rules' ranges, and must read back unchanged from the file that saving it writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/url.h"
#include "panel/settings_request.h"
#include "state/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data),
                                size < settingsRequestLimit ? size : settingsRequestLimit);
    const std::optional<settingsRequest> request = decodeSettingsRequest(body);
    if (!request) return 0;

    const Config before{"tlb_fuzzcurrentkey42", 7, 100, "https://show.example", mergeRule::ltp, {"eth0", "10.0.0.5"}};
    for (const bool sessionApplies : {false, true}) {
        Config merged = before;
        const settingsOutcome out = applySettingsRequest(merged, *request, sessionApplies);
        const auto aside = [&](setting s) { return out.leftAside[static_cast<std::size_t>(s)]; };
        for (std::size_t i = 0; i < settingCount; ++i)
            if (out.leftAside[i] != settingFault::none && faultSetting(out.leftAside[i]) != static_cast<setting>(i))
                fuzzcheck::fail("a value left aside for another setting's fault");
        if (out.refusal != settingFault::none) {
            if (!fuzzcheck::sameConfig(merged, before)) fuzzcheck::fail("refused request changed settings");
            if (refusalSentence(out.refusal).empty()) fuzzcheck::fail("a refusal without its sentence");
            continue;
        }
        if (!request->key.empty() && !keyValid(request->key)) fuzzcheck::fail("invalid key accepted");
        if (merged.Key != (request->key.empty() ? before.Key : request->key)) fuzzcheck::fail("wrong key kept");
        const bool universeIn = request->universe >= 0 && request->universe <= 63999;
        if (merged.Universe != (universeIn ? request->universe : before.Universe)) fuzzcheck::fail("universe rule");
        if ((aside(setting::universe) != settingFault::none) == universeIn) fuzzcheck::fail("universe not told");
        const bool addressIn = request->address && *request->address >= 1 && *request->address <= 505;
        if (merged.Address != (addressIn ? *request->address : before.Address)) fuzzcheck::fail("address rule");
        const serverVerdict server = checkServer(request->server);
        if (server.kind == verdictKind::use) {
            // What a taken server must be whatever the request held: a usable URL without a user, and
            // plain http only to this computer.
            const std::string_view s = request->server, m = merged.Server;
            const auto u = parseURL(s);
            if (!u || !u->userinfo.empty() || namesUser(s))
                fuzzcheck::fail("server taken that is no URL or names a user");
            if (!s.starts_with("https://") && !(s.starts_with("http://") && isLoopbackHost(u->host)))
                fuzzcheck::fail("plain http server taken for another computer");
            const bool trimmed = !m.empty() && m.back() != '/' && s.starts_with(m) &&
                                 s.substr(m.size()).find_first_not_of('/') == std::string_view::npos;
            if (!trimmed) fuzzcheck::fail("server is not the request's without its trailing slashes");
        } else if (merged.Server != before.Server) {
            fuzzcheck::fail("server taken that the rule does not take");
        }
        const auto rule = request->merge ? mergeRuleNamed(*request->merge) : std::nullopt;
        if (merged.Merge != rule.value_or(before.Merge)) fuzzcheck::fail("merge rule");
        const bool networkIn = request->network &&
                               checkNetwork(request->network->name, request->network->address).kind == verdictKind::use;
        if (merged.Network != (networkIn ? *request->network : before.Network)) fuzzcheck::fail("network rule");
        if (!merged.Network.all() && (merged.Network.name.size() > 256 || merged.Network.address.size() > 15))
            fuzzcheck::fail("network taken beyond its bounds");
        const auto action = request->silence ? silenceActionNamed(*request->silence) : std::nullopt;
        if (merged.Silence.action != action.value_or(before.Silence.action)) fuzzcheck::fail("silence rule");
        const bool secondsIn =
            request->silenceSeconds && *request->silenceSeconds >= 1 && *request->silenceSeconds <= 60;
        if (merged.Silence.seconds != (secondsIn ? *request->silenceSeconds : before.Silence.seconds))
            fuzzcheck::fail("silence delay rule");
        if (request->startWithWindows == true && !sessionApplies)
            fuzzcheck::fail("start with Windows taken where it cannot be");
        fuzzcheck::checkSavedReadsBack(merged);
    }
    return 0;
}
