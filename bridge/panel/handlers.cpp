#include "panel/handlers.h"

#include <boost/beast/http/field.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "panel/eventsdoc.h"
#include "panel/settings_request.h"
#include "panel/localips.h"
#include "panel/settingsdoc.h"
#include "panel/sourcesdoc.h"
#include "panel/statedoc.h"
#include "state/session_start.h"
#include "common/self.h"
#include "state/interfaces.h"
#include "state/settings_file.h"
#include "uplink/url.h"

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
}  // namespace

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
    if (path == "/api/config") return configHandler;
    if (path == "/api/quit") return quitHandler;
    if (path == "/api/phonetest") return phoneTestHandler;
    return pageHandler;
}

bool readsBody(const panelRequest& req) {
    return routeFor(requestPath(req.target())) == configHandler && req.method_string() == "POST";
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
        sweepEvents(s.at);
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
    {
        std::lock_guard lock(state.mu);
        s->table = state.sources;
        s->discovery = state.discovery;
        s->otherNetworkArtnet = state.otherNetworkArtnet;
        s->otherNetworkSacn = state.otherNetworkSacn;
        s->universe = state.cfg.Universe;
        s->merge = state.cfg.Merge;
        s->sent = state.sent;
        s->anySent = state.anySent;
        s->silencing = state.silencing;
        s->testing = state.testing;
        s->started = state.started;
        s->at = now();
    }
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
    // The shared listing, at most a second old, made outside the lock (state/interfaces.h).
    s.ifaces = listedInterfaces();
    {
        std::lock_guard lock(state.mu);
        s.merge = state.cfg.Merge;
        s.silence = state.cfg.Silence;
        s.network = state.cfg.Network;
        s.scope = state.listening;
        s.refusedServer = state.refusedServer;
    }
    // The registry keeps this setting, not the state: read outside the lock.
    s.startWithWindows = startsWithSession();
    res.result(http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = settingsDocument(s);
}

void configHandler(panelResponse& res, const panelRequest& req) {
    if (!localOnly(res, req)) return;
    if (req.method_string() != "POST") return;
    std::optional<settingsRequest> requested = decodeSettings(req.body());
    if (!requested) {
        writePlainError(res, http::status::bad_request, "Réglages illisibles");
        return;
    }
    // A request that asks for the start with Windows where it cannot be had changes nothing.
    if (requested->startWithWindows && !startsWithSession()) {
        writePlainError(res, http::status::bad_request,
                        "Le démarrage avec Windows ne concerne que le pont installé sur cet ordinateur Windows.");
        return;
    }
    // The turn spans the change in memory and the file write, so that overlapping changes reach
    // the file in the order in which they reached memory.
    auto turn = settingsTurn();
    Config merged;
    bool keyTaken = false;
    bool refused = false;
    std::function<void()> changed;
    {
        std::lock_guard lock(state.mu);
        // The stored server that was set aside at start, sent back as it stands (by a page that
        // still shows it): no change of server, the default in force stays and is saved.
        if (!state.refusedServer.empty() && requested->cfg.Server == state.refusedServer) requested->cfg.Server.clear();
        refused = serverRefused(requested->cfg.Server);
        merged = state.cfg;
        keyTaken = !refused && mergeSettings(merged, *requested);
        if (keyTaken) {
            const bridgeEvent e = settingsEvent(state.cfg, merged, now());
            if (e.members != 0) addEvent(state.events, e);
            state.cfg = merged;
            // From the last listing; the receivers list again within scopeListAge.
            state.listening = resolveScope(state.cfg.Network, state.interfaces);
            state.sendErr.clear();
            changed = state.settingsChanged;
        }
    }
    if (changed) changed();
    if (refused) {
        writePlainError(res, http::status::bad_request, "Réglages illisibles");
        return;
    }
    if (!keyTaken) {
        writePlainError(res, http::status::bad_request,
                        "Cette clé ne ressemble pas à une clé de pont (elle commence par tlb_).");
        return;
    }
    const std::error_code sessionErr =
        requested->startWithWindows ? setStartsWithSession(*requested->startWithWindows) : std::error_code();
    if (auto err = saveCfg(merged)) {
        writePlainError(res, http::status::internal_server_error,
                        "Impossible d’enregistrer les réglages : " + err->text());
        return;
    }
    {
        // The file no longer holds the server that was set aside.
        std::lock_guard lock(state.mu);
        state.refusedServer.clear();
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
        const Config& cfg = state.cfg;
        const bool drives = mergeSources(state.sources, cfg.Universe, cfg.Address, cfg.Merge, at).sources > 0;
        refusal = phoneTestRefusal(keyValid(cfg.Key), drives, state.test.active);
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
