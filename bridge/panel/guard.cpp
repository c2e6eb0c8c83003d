#include "panel/guard.h"

#include <string>

#include <boost/beast/http/field.hpp>

#include "panel/address.h"
#include "common/url.h"

namespace http = boost::beast::http;

namespace {

// Origin form ("/path?query") or the asterisk of OPTIONS: every other target is in absolute form.
bool absoluteForm(std::string_view target) { return !target.starts_with('/') && target != "*"; }

}  // namespace

std::optional<std::string_view> requestHost(const panelRequest& req) {
    const std::string_view target = req.target();
    if (absoluteForm(target)) {
        const auto t = absoluteHttpTarget(target);
        if (!t) return std::nullopt;
        return t->authority;
    }
    if (req.count(http::field::host) > 1) return std::nullopt;
    return std::string_view(req[http::field::host]);
}

void writePlainError(panelResponse& res, http::status status, std::string_view message) {
    res.result(status);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.body().assign(message);
    res.body() += '\n';
}

namespace {

// What a browser says of a request that another web site starts. Browsers mark where each request
// comes from (Sec-Fetch-Site, and Origin on everything but a plain GET); the panel's own page makes
// same-origin requests only. From another site, only a top-level navigation is the operator's own
// doing: the show console's hand-over link. Everything else (a script's fetch, a form, a frame, an
// image) is some page's attempt to reach the bridge through the operator's browser.
bool fromAnotherSite(const panelRequest& req, std::string_view byAddress, std::string_view byName) {
    const auto origin = req.find(http::field::origin);
    if (origin != req.end()) {
        const std::string_view o = origin->value();
        if (o != "http://" + std::string(byAddress) && o != "http://" + std::string(byName)) return true;
    }
    const auto site = req.find("Sec-Fetch-Site");
    if (site == req.end() || site->value() == "same-origin" || site->value() == "none") return false;
    const auto field = [&](std::string_view name) {
        const auto it = req.find(name);
        return it == req.end() ? std::string_view() : std::string_view(it->value());
    };
    const bool navigation = req.method() == http::verb::get && field("Sec-Fetch-Mode") == "navigate" &&
                            field("Sec-Fetch-Dest") == "document";
    return !navigation;
}

}  // namespace

bool localOnly(panelResponse& res, const panelRequest& req) {
    static const std::string byAddress = "127.0.0.1:" + std::to_string(uiPort);
    static const std::string byName = "localhost:" + std::to_string(uiPort);
    // A target in absolute form that is no http URL (another scheme, or no URL at all) is malformed.
    if (absoluteForm(req.target()) && !absoluteHttpTarget(req.target())) {
        writePlainError(res, http::status::bad_request, "refusé");
        return false;
    }
    const auto host = requestHost(req);
    bool admitted = host && (*host == byAddress || *host == byName) && !fromAnotherSite(req, byAddress, byName);
    if (admitted && req.method_string() != "GET") {
        // The first X-TL header counts; Beast compares field names without regard to case.
        const auto it = req.find(panelHeaderName);
        admitted = it != req.end() && it->value() == panelHeaderValue;
    }
    if (!admitted) writePlainError(res, http::status::forbidden, "refusé");
    return admitted;
}
