#include "panel/handlers.h"

#include <algorithm>
#include <boost/beast/http/field.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "panel/eventsdoc.h"
#include "panel/localips.h"
#include "panel/settings_request.h"
#include "panel/settingsdoc.h"
#include "panel/sourcesdoc.h"
#include "panel/statedoc.h"
#include "state/session_start.h"
#include "common/self.h"
#include "common/url.h"
#include "state/interfaces.h"
#include "state/settings_file.h"

namespace http = boost::beast::http;

extern "C" const unsigned char panelPage[];
extern "C" const unsigned long long panelPage_size;

namespace {
constexpr std::string_view okBody = R"({"ok":true})";

void writeOk(panelResponse& res) {
    res.result(http::status::ok);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body().assign(okBody);
}

// What the settings document shows of the state; with the state mutex held.
void copySettings(settingsSnapshot& s) {
    s.merge = state.cfg.Merge;
    s.silence = state.cfg.Silence;
    s.network = state.cfg.Network;
    s.scope = state.listening;
    s.refusedServer = state.refusedServer;
    s.serverInUse = state.serverInUse;
}
}  // namespace

std::string entityTag(std::uint64_t run, std::uint64_t version) {
    char text[48];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(run),
                  static_cast<unsigned long long>(version));
    return text;
}

bool noneMatchNames(std::string_view ifNoneMatch, std::string_view tag) {
    const auto opaque = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
    const std::string_view want = opaque(tag);
    std::size_t at = 0;
    while (at <= ifNoneMatch.size()) {
        std::size_t end = ifNoneMatch.find(',', at);
        if (end == std::string_view::npos) end = ifNoneMatch.size();
        std::string_view one = ifNoneMatch.substr(at, end - at);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
        if (one == "*" || (!one.empty() && opaque(one) == want)) return true;
        at = end + 1;
    }
    return false;
}

documentVersions newDocumentVersions() {
    documentVersions docs;
    // A random number, with the start time beside it where the platform's source of random numbers
    // is a fixed sequence.
    std::random_device random;
    const auto t = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    docs.run = ((static_cast<std::uint64_t>(random()) << 32) | random()) ^ t;
    return docs;
}

void answerConditionally(panelResponse& res, const panelRequest& req, panelHandler handler, documentVersions& docs) {
    static constexpr panelHandler documents[] = {stateHandler, sourcesHandler, eventsHandler, settingsHandler};
    static_assert(std::size(documents) == std::tuple_size_v<decltype(docs.bodies)>);
    const auto doc = std::find(std::begin(documents), std::end(documents), handler);
    if (doc == std::end(documents) || res.result() != http::status::ok) return;
    const auto i = static_cast<std::size_t>(doc - std::begin(documents));
    // The body is compared whole: a document is a few hundred bytes to a few kilobytes, written in
    // microseconds, and no second account of what it shows can drift from its writer.
    if (docs.versions[i] == 0 || docs.bodies[i] != res.body()) {
        docs.bodies[i] = res.body();
        docs.versions[i] = ++docs.last;
    }
    const std::string tag = entityTag(docs.run, docs.versions[i]);
    res.set(http::field::etag, tag);
    res.set(http::field::cache_control, "no-cache");
    // Other methods read the document whatever they carry.
    if (req.method() != http::verb::get && req.method() != http::verb::head) return;
    std::string asked;
    const auto [first, last] = req.equal_range(http::field::if_none_match);
    for (auto f = first; f != last; ++f) {
        if (!asked.empty()) asked += ',';
        asked.append(f->value());
    }
    if (asked.empty() || !noneMatchNames(asked, tag)) return;
    res.result(http::status::not_modified);
    res.erase(http::field::content_type);
    res.body().clear();
}

std::string_view requestPath(std::string_view target) {
    if (!target.starts_with('/')) {
        if (const auto t = absoluteHttpTarget(target)) return t->path;
    }
    return target.substr(0, target.find('?'));
}

panelHandler routeFor(std::string_view path) {
    if (path == "/api/state") return stateHandler;
    if (path == "/api/sources") return sourcesHandler;
    if (path == "/api/events") return eventsHandler;
    if (path == "/api/settings") return settingsHandler;
    if (path == "/api/config") return settingsChangeHandler;
    if (path == "/api/quit") return quitHandler;
    if (path == "/api/phonetest") return phoneTestHandler;
    return pageHandler;
}

bool readsBody(const panelRequest& req) {
    return routeFor(requestPath(req.target())) == settingsChangeHandler && req.method_string() == "POST";
}

void pageHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    res.result(http::status::ok);
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set("Content-Security-Policy",
            "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:");
    res.body().assign(reinterpret_cast<const char*>(panelPage), static_cast<std::size_t>(panelPage_size));
}

void stateHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    // The enumeration asks the system and may take a moment: it is done before the lock is taken,
    // so that the receivers and the uplink never wait on it.
    const std::vector<std::string> ips = localIPs();
    stateSnapshot s;
    {
        std::lock_guard lock(state.mu);
        s.cfg = state.cfg;
        s.artnetCount = state.artnetCount;
        s.sacnCount = state.sacnCount;
        s.lastIn = state.lastIn;
        s.lastOut = state.lastOut;
        s.sendErr = state.sendErr;
        s.channels = state.channels;
        s.listenErr = state.listenErr;
        s.at = now();
    }
    res.result(http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = stateDocument(s, ips);
}

void sourcesHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    // The table is copied in one short hold of the lock (a few kilobytes, no allocation under it);
    // the rules and the text are worked out from the copy.
    auto s = std::make_unique<sourcesSnapshot>();
    // The settings document is written here too, for its version.
    settingsSnapshot settings;
    settings.ifaces = listedInterfaces(panelListAge);
    {
        std::lock_guard lock(state.mu);
        s->table = state.sources;
        s->discovery = state.discovery;
        s->otherNetworkArtnet = state.otherNetworkArtnet;
        s->otherNetworkSacn = state.otherNetworkSacn;
        s->universe = state.cfg.Universe;
        s->merge = state.cfg.Merge;
        s->address = state.cfg.Address;
        s->scope = state.listening;
        s->sent = state.sent;
        s->anySent = state.anySent;
        s->silencing = state.silencing;
        s->testing = state.testing;
        s->started = state.started;
        s->lastDmx = state.lastDmx;
        // The last packet that drove counts for the configured universe only while it is that one.
        s->lastIn = state.lastInUniverse == state.cfg.Universe ? state.lastIn : never;
        s->lastOut = state.lastOut;
        s->refusal = state.sendRefusal;
        s->at = now();
        // The events as their document would be at this moment, after the sweep that its handler
        // makes.
        sweepEvents(s->at);
        s->eventsVersion = eventsVersion(state.events, s->at);
        copySettings(settings);
    }
    settings.startWithWindows = startsWithSession();
    s->settingsVersion = settingsVersion(settingsDocument(settings));
    res.result(http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = sourcesDocument(*s);
}

void eventsHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    // The ring is copied in one short hold of the lock, and written out from the copy.
    auto s = std::make_unique<eventsSnapshot>();
    {
        std::lock_guard lock(state.mu);
        s->at = now();
        sweepEvents(s->at);
        s->log = state.events;
    }
    res.result(http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = eventsDocument(*s);
}

void settingsHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    settingsSnapshot s;
    // The shared listing, made outside the lock when it is too old (panel/localips.h).
    s.ifaces = listedInterfaces(panelListAge);
    {
        std::lock_guard lock(state.mu);
        copySettings(s);
    }
    // The registry keeps this setting, not the state: read outside the lock.
    s.startWithWindows = startsWithSession();
    res.result(http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = settingsDocument(s);
}

void settingsChangeHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    if (req.method_string() != "POST") return;
    std::optional<settingsRequest> requested = decodeSettingsRequest(req.body());
    if (!requested) {
        writePlainError(res, http::status::bad_request, "Réglages illisibles");
        return;
    }
    // The registry keeps this setting, not the state: asked outside the lock, when the request names it.
    const bool sessionApplies = requested->startWithWindows.has_value() && startsWithSession().has_value();
    // The turn spans the change in memory and the file write, so that overlapping changes reach
    // the file in the order in which they reached memory.
    auto turn = settingsTurn();
    Config merged;
    settingsOutcome outcome;
    std::function<void()> changed;
    std::optional<frame> remerged;
    {
        std::lock_guard lock(state.mu);
        // The stored server that was set aside at start, sent back as it stands (by a page that
        // still shows it): no change of server, the default in force stays and is saved.
        if (!state.refusedServer.text.empty() && requested->server == state.refusedServer.text)
            requested->server.clear();
        merged = state.cfg;
        outcome = applySettingsRequest(merged, *requested, sessionApplies);
        if (outcome.refusal == settingFault::none) {
            const bridgeEvent e = settingsEvent(state.cfg, merged, now(), outcome.leftAside);
            if (settingsEventSays(e)) addEvent(state.events, e);
            state.cfg = merged;
            if (outcome.serverInUse) state.serverInUse = *outcome.serverInUse;
            // From the last listing; the receivers list again within scopeListAge.
            state.listening = resolveScope(state.cfg.Network, state.interfaces);
            state.sendErr.clear();
            state.sendRefusal = refusalKind::none;
            changed = state.settingsChanged;
            // A source of another network or universe leaves the merge and the journal now, not at
            // its next packet.
            remerged = remergeChannels(now());
        }
    }
    if (remerged) frames.put(*remerged);
    if (changed) changed();
    if (outcome.refusal != settingFault::none) {
        writePlainError(res, http::status::bad_request, refusalSentence(outcome.refusal));
        return;
    }
    // Where the setting does not apply, false has nothing to undo.
    const std::error_code sessionErr =
        sessionApplies ? setStartsWithSession(*requested->startWithWindows) : std::error_code();
    if (auto err = saveCfg(merged)) {
        writePlainError(res, http::status::internal_server_error,
                        "Impossible d’enregistrer les réglages : " + err->text());
        return;
    }
    {
        // The file no longer holds the server that was set aside.
        std::lock_guard lock(state.mu);
        state.refusedServer = {};
    }
    if (sessionErr) {
        writePlainError(
            res, http::status::internal_server_error,
            std::string(*requested->startWithWindows ? "Impossible d’activer" : "Impossible de désactiver") +
                " le démarrage avec Windows\u00A0: " + systemMessage(sessionErr));
        return;
    }
    writeOk(res);
}

// Starts the phones' test, which the uplink runs (state/phonetest.h): refused while a desk drives,
// without a key, or while one runs.
void phoneTestHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    if (req.method_string() != "POST") return;
    std::string_view refusal;
    std::optional<frame> wake;
    {
        std::lock_guard lock(state.mu);
        const instant at = now();
        const bool drives = viewSources(state.sources, sourceSettingsNow(), at).driving > 0;
        refusal = phoneTestRefusal(keyValid(state.cfg.Key), drives, state.test.active);
        if (refusal.empty()) {
            state.test = phoneTest{true, at};
            // The first step at once rather than at the next tick, when a frame is in force to wake
            // the uplink with.
            if (state.anySent) wake = state.channels;
        }
    }
    if (!refusal.empty()) {
        writePlainError(res, http::status::conflict, refusal);
        return;
    }
    if (wake) frames.put(*wake);
    writeOk(res);
}

void quitHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    if (req.method_string() != "POST") return;
    writeOk(res);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Nothing to save or close: the settings are written at each change.
        endProcess(0);
    }).detach();
}
