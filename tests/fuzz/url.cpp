// URLs from the network: a redirect's Location resolved against the URL it came from, the server
// setting, a panel request target. The input is a base and a reference, one line each. Whatever they
// hold: nothing crashes; a result is an absolute http or https URL in the form that is sent, which
// reads back to itself; an absolute reference resolves to its own parsed form against any base. The
// server rule takes only what it promises.
#include "common/url.h"

#include "common/settings_rules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"

namespace {

// A usable URL: its text reads back to the same parts, and its request target holds only what a
// request line may carry.
void checkUsable(const urlParts& u) {
    const std::string text = u.text();
    if (!text.starts_with(u.https ? "https://" : "http://")) fuzzcheck::fail("result is not an http or https URL");
    if (u.host.empty()) fuzzcheck::fail("result has no host");
    if (u.port < 1 || u.port > 65535) fuzzcheck::fail("result has a port out of range");
    if (!u.path.starts_with('/')) fuzzcheck::fail("result path does not begin with /");
    for (const char c : u.target()) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '#')
            fuzzcheck::fail("request target holds a byte a request line cannot carry");
    }
    const auto again = parseURL(text);
    if (!again) fuzzcheck::fail("result does not read back");
    if (again->text() != text || again->https != u.https || again->host != u.host || again->ipv6 != u.ipv6 ||
        again->port != u.port || again->userinfo != u.userinfo || again->target() != u.target())
        fuzzcheck::fail("result reads back to another URL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = in.find('\n');
    const std::string_view first = in.substr(0, nl);
    const std::string_view second = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);

    const auto base = parseURL(first);
    if (base) checkUsable(*base);
    const auto absolute = parseURL(second);
    if (absolute) checkUsable(*absolute);
    if (base) {
        const auto resolved = resolveURL(*base, second);
        if (resolved) checkUsable(*resolved);
        if (absolute && (!resolved || resolved->text() != absolute->text()))
            fuzzcheck::fail("an absolute URL does not resolve to its own parsed form");
        const auto itself = resolveURL(*base, base->text());
        if (!itself || itself->text() != base->text()) fuzzcheck::fail("a URL does not resolve to itself");
    }

    // The panel's reading of a request target: views into the target, a path in origin form.
    if (const auto t = absoluteHttpTarget(first)) {
        const auto inside = [&](std::string_view v) {
            return v.empty() || (v.data() >= first.data() && v.data() + v.size() <= first.data() + first.size());
        };
        if (!inside(t->authority) || !inside(t->path)) fuzzcheck::fail("request target parts outside the target");
        if (!t->path.empty() && t->path[0] != '/') fuzzcheck::fail("request target path not in origin form");
    }
    (void)namesUser(first);
    (void)isLoopbackHost(first);

    // The server rule, on the text as a setting and on each usable URL as a hop: a URL it takes
    // is usable, has a host of an address or of ASCII letters, digits, hyphens and dots, no user,
    // and is https or names this computer.
    const auto checkRule = [](const urlParts& u, settingFault fault) {
        if (fault != settingFault::none) return;
        if (!u.userinfo.empty()) fuzzcheck::fail("the rule takes a URL with a user");
        for (const char c : u.host) {
            const bool ldh = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || (u.ipv6 && c == ':');
            if (!ldh) fuzzcheck::fail("the rule takes a host with a byte of no DNS name");
        }
        if (!u.https && u.host != "localhost" && u.host != "127.0.0.1" && u.host != "::1")
            fuzzcheck::fail("the rule takes plain http elsewhere");
    };
    // The setting's one verdict: a server used is a usable URL the hop rule takes, its text the
    // setting's without trailing slashes; a fault only where the server is not used.
    const serverVerdict asSetting = checkServer(first);
    if ((asSetting.kind == verdictKind::use) != (asSetting.fault == settingFault::none && !first.empty()))
        fuzzcheck::fail("a verdict's kind and fault disagree");
    if (asSetting.kind == verdictKind::use) {
        if (!base) fuzzcheck::fail("the rule takes a setting that is no usable URL");
        checkRule(*base, hopFault(*base));
        if (hopFault(*base) != settingFault::none) fuzzcheck::fail("a setting taken whose URL is refused as a hop");
        if (!first.starts_with(asSetting.text) || asSetting.text.ends_with('/'))
            fuzzcheck::fail("a setting taken in another text than its own without trailing slashes");
        if (!asSetting.inUse.empty() && !parseURL(asSetting.inUse)) fuzzcheck::fail("the form in use does not read");
    } else if (asSetting.fault != settingFault::none && faultSetting(asSetting.fault) != setting::server) {
        fuzzcheck::fail("a server verdict with another setting's fault");
    }
    if (base) checkRule(*base, hopFault(*base));
    if (absolute) checkRule(*absolute, hopFault(*absolute));
    return 0;
}
