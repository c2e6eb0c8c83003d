// The panel's routes. Each handler begins with the guard and fills in the response; one that
// writes nothing leaves the default: status 200, empty body, no content type.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "panel/guard.h"

using panelHandler = void (*)(panelResponse&, const panelRequest&);

void pageHandler(panelResponse& res, const panelRequest& req);            // "/" and every other path
void stateHandler(panelResponse& res, const panelRequest& req);           // "/api/state"
void sourcesHandler(panelResponse& res, const panelRequest& req);         // "/api/sources"
void eventsHandler(panelResponse& res, const panelRequest& req);          // "/api/events"
void settingsHandler(panelResponse& res, const panelRequest& req);        // "/api/settings"
void settingsChangeHandler(panelResponse& res, const panelRequest& req);  // "/api/config"
void quitHandler(panelResponse& res, const panelRequest& req);            // "/api/quit"
void phoneTestHandler(panelResponse& res, const panelRequest& req);       // "/api/phonetest"

// The path of a request target: origin form up to "?", or the path of an absolute-form target.
std::string_view requestPath(std::string_view target);

// Exact path match for the API routes; the page for everything else.
panelHandler routeFor(std::string_view path);

// The settings handler reads a body; the session reads one only for the request that gets there.
bool readsBody(const panelRequest& req);

// Each document ("/api/state", "/api/sources", "/api/events", "/api/settings") carries an entity tag
// that changes whenever its body does, with "Cache-Control: no-cache": a browser asks again with
// the tag in If-None-Match and gets 304 with no body while the document has not changed. The tag
// names this run of the program and a version: `"<run>-<version>"`, both in hexadecimal.
//
// The last body of each document and its version, kept by the server for its whole life (and used
// on its serving thread only, where every document is answered).
struct documentVersions {
    // This run of the program: a tag of an earlier run (a page left open across a restart) never
    // matches.
    std::uint64_t run = 0;
    std::uint64_t last = 0;  // the last version given, to any document
    std::array<std::string, 4> bodies;
    std::array<std::uint64_t, 4> versions{};
};
documentVersions newDocumentVersions();

// Gives the 200 answer of a document's handler its tag and Cache-Control, and turns it into 304
// without a body or a content type when the request is a GET or HEAD whose If-None-Match names
// that tag. Leaves other routes' answers and refusals alone.
void answerConditionally(panelResponse& res, const panelRequest& req, panelHandler handler, documentVersions& docs);

std::string entityTag(std::uint64_t run, std::uint64_t version);

// Whether an If-None-Match value (a list of entity tags, or "*") names `tag`, by the weak
// comparison that If-None-Match uses (a "W/" before a tag does not count). Several header lines
// are one list joined by commas.
bool noneMatchNames(std::string_view ifNoneMatch, std::string_view tag);
