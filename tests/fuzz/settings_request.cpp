// The settings request: the body of POST /api/config, cut to the 4096 bytes the panel reads, goes
// through its decoder and the rules that take each value over the settings in force. The result must
// respect those rules' ranges, and must read back unchanged from the file that saving it writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "panel/settings_request.h"
#include "panel/handlers.h"
#include "state/settings_file.h"
#include "uplink/url.h"

namespace {

// What a taken server must be whatever the request held: a usable URL without a user, and plain
// http only to this computer.
void checkTakenServer(std::string_view s) {
    const auto u = parseURL(s);
    if (!u || !u->userinfo.empty() || namesUser(s)) fuzzcheck::fail("server taken that is no URL or names a user");
    if (!s.starts_with("https://") && !(s.starts_with("http://") && isLoopbackHost(u->host)))
        fuzzcheck::fail("plain http server taken for another computer");
    if (serverRefused(s)) fuzzcheck::fail("server both taken and refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data),
                                size < settingsBodyLimit ? size : settingsBodyLimit);
    const std::optional<settingsRequest> request = decodeSettings(body);
    if (!request) return 0;
    const Config* requested = &request->cfg;

    const Config before{"tlb_fuzzcurrentkey42", 7, 100, "https://show.example", mergeRule::ltp, {"eth0", "10.0.0.5"}};
    Config merged = before;
    const bool taken = mergeSettings(merged, *request);
    if (!taken) {
        if (requested->Key.empty() || keyValid(requested->Key)) fuzzcheck::fail("acceptable key refused");
        if (!fuzzcheck::sameConfig(merged, before)) fuzzcheck::fail("refused request changed settings");
        return 0;
    }
    if (!requested->Key.empty() && !keyValid(requested->Key)) fuzzcheck::fail("invalid key accepted");
    if (merged.Key != (requested->Key.empty() ? before.Key : requested->Key)) fuzzcheck::fail("wrong key kept");
    const bool universeIn = requested->Universe >= 0 && requested->Universe <= 63999;
    if (merged.Universe != (universeIn ? requested->Universe : before.Universe)) fuzzcheck::fail("universe rule");
    const bool addressIn = requested->Address >= 1 && requested->Address <= 505;
    if (merged.Address != (addressIn ? requested->Address : before.Address)) fuzzcheck::fail("address rule");
    if (serverTaken(requested->Server)) {
        checkTakenServer(requested->Server);
        const std::string_view s = requested->Server, m = merged.Server;
        const bool trimmed = !m.empty() && m.back() != '/' && s.starts_with(m) &&
                             s.substr(m.size()).find_first_not_of('/') == std::string_view::npos;
        if (!trimmed) fuzzcheck::fail("server is not the request's without its trailing slashes");
    } else if (merged.Server != before.Server) {
        fuzzcheck::fail("server taken that the rule does not take");
    }

    if (merged.Merge != request->merge.value_or(before.Merge)) fuzzcheck::fail("merge rule");
    const bool networkIn = request->network && choiceTaken(*request->network);
    if (merged.Network != (networkIn ? *request->network : before.Network)) fuzzcheck::fail("network rule");
    if (!merged.Network.all() && (merged.Network.name.size() > 256 || merged.Network.address.size() > 15))
        fuzzcheck::fail("network taken beyond its bounds");

    fuzzcheck::checkSavedReadsBack(merged);
    return 0;
}
