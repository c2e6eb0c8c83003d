#include "uplink/redirect.h"

#include "common/settings_rules.h"

httpOutcome followRedirects(std::string_view url, instant deadline, const exchangeFn& exchange) {
    auto u = parseURL(url);
    bool post = true;
    for (int redirects = 0; u && hopFault(*u) == settingFault::none; ++redirects) {
        hopResult r = exchange(*u, post, deadline);
        if (!r.responded) return {};
        const bool toGet = r.status == 301 || r.status == 302 || r.status == 303;
        const bool repeat = r.status == 307 || r.status == 308;
        if ((!toGet && !repeat) || r.location.empty()) return {true, r.status, std::move(r.body)};
        if (redirects == maxRedirects) return {};
        auto next = resolveURL(*u, r.location);
        if (next && u->https && !next->https) return {};
        u = std::move(next);
        if (toGet) post = false;
    }
    return {};
}
