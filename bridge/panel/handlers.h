// The panel's routes. Each handler begins with the guard and fills in the response; one that
// writes nothing leaves the default: status 200, empty body, no content type.
#pragma once

#include <string_view>

#include "panel/guard.h"

using panelHandler = void (*)(panelResponse&, const panelRequest&);

void pageHandler(panelResponse& res, const panelRequest& req);       // "/" and every other path
void stateHandler(panelResponse& res, const panelRequest& req);      // "/api/state"
void sourcesHandler(panelResponse& res, const panelRequest& req);    // "/api/sources"
void eventsHandler(panelResponse& res, const panelRequest& req);     // "/api/events"
void settingsHandler(panelResponse& res, const panelRequest& req);   // "/api/settings"
void configHandler(panelResponse& res, const panelRequest& req);     // "/api/config"
void quitHandler(panelResponse& res, const panelRequest& req);       // "/api/quit"
void phoneTestHandler(panelResponse& res, const panelRequest& req);  // "/api/phonetest"

// The path of a request target: origin form up to "?", or the path of an absolute-form target.
std::string_view requestPath(std::string_view target);

// Exact path match for the API routes; the page for everything else.
panelHandler routeFor(std::string_view path);

// The settings handler reads a body; the session reads one only for the request that gets there.
bool readsBody(const panelRequest& req);

inline constexpr std::size_t settingsBodyLimit = 4096;
