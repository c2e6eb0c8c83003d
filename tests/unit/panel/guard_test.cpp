// The request guard and the routing of paths: which requests reach a handler.
#include "panel/guard.h"

#include <gtest/gtest.h>

#include <boost/beast/http/field.hpp>
#include <string>
#include <vector>

#include "panel/handlers.h"

namespace http = boost::beast::http;

namespace {

// One header as a case sends it. A list of these can hold the same name twice and keeps the order,
// which the cases with two Host or two X-TL headers depend on.
struct header {
    const char* name;
    const char* value;
};

// Builds the request in memory, with no socket, and adds nothing of its own: an empty list gives a
// request without any Host, which is a different case from a Host with an empty value.
panelRequest request(const char* method, const char* target, std::vector<header> headers) {
    panelRequest req;
    // The method is set as text because Beast matches verbs by exact case: "get" stays an unknown
    // verb instead of becoming GET, so the lower-case row really tests an unknown method.
    req.method_string(method);
    req.target(target);
    // insert keeps an earlier field of the same name, where set would replace it. With set, the
    // two Host headers would collapse into a single valid one and that row would be admitted.
    for (const auto& h : headers) req.insert(h.name, h.value);
    return req;
}

// Calls the guard directly and checks both its verdict and the response it leaves. A request must
// pass on every count: the host and port it names, X-TL for methods other than GET, Origin if
// present, and the Sec-Fetch headers if present. Passing one does not make up for failing another,
// so several refused rows carry valid values everywhere but in one place.
TEST(localOnly, table) {
    const struct {
        const char* name;
        // GET passes without X-TL; POST, HEAD and OPTIONS do not. The value must be exactly "1",
        // so "01" is refused although it is the same number. A lower-case "get" without X-TL is
        // refused too.
        const char* method;
        const char* target;
        // Order matters for repeated names: X-TL "2" followed by "1" is refused, because the first
        // one decides. A repeated Host is refused even when both values are right.
        std::vector<header> headers;
        // The return value expected from localOnly. It also selects which response checks run:
        // false expects a finished refusal, true an empty body.
        bool admitted;
    } cases[] = {
        {"GET by address", "GET", "/", {{"Host", "127.0.0.1:6460"}}, true},
        {"GET by name", "GET", "/", {{"Host", "localhost:6460"}}, true},
        {"upper-case name", "GET", "/", {{"Host", "LOCALHOST:6460"}}, false},
        {"no port", "GET", "/", {{"Host", "127.0.0.1"}}, false},
        {"IPv6 loopback", "GET", "/", {{"Host", "[::1]:6460"}}, false},
        {"other port", "GET", "/", {{"Host", "127.0.0.1:6461"}}, false},
        {"empty Host", "GET", "/", {{"Host", ""}}, false},
        {"no Host", "GET", "/", {}, false},
        {"two Host headers", "GET", "/", {{"Host", "127.0.0.1:6460"}, {"Host", "127.0.0.1:6460"}}, false},
        {"rebinding name", "GET", "/api/state", {{"Host", "attacker.example:6460"}}, false},
        {"absolute target decides", "GET", "http://attacker.example:6460/", {{"Host", "127.0.0.1:6460"}}, false},
        {"absolute target to the panel", "GET", "http://localhost:6460/api/state", {{"Host", "x"}}, true},
        {"absolute target with user info", "GET", "http://u@127.0.0.1:6460/", {{"Host", "127.0.0.1:6460"}}, false},
        {"absolute target, scheme in capitals", "GET", "HTTP://127.0.0.1:6460/", {{"Host", "x"}}, true},
        {"absolute target to another host named like the panel",
         "GET",
         "http://localhost.evil.example:6460/",
         {{"Host", "127.0.0.1:6460"}},
         false},
        {"lower-case get", "get", "/", {{"Host", "127.0.0.1:6460"}}, false},
        {"POST without X-TL", "POST", "/api/quit", {{"Host", "127.0.0.1:6460"}}, false},
        {"POST with X-TL", "POST", "/api/quit", {{"Host", "127.0.0.1:6460"}, {"X-TL", "1"}}, true},
        {"header name in lower case", "POST", "/api/quit", {{"Host", "127.0.0.1:6460"}, {"x-tl", "1"}}, true},
        {"value after a zero", "POST", "/api/quit", {{"Host", "127.0.0.1:6460"}, {"X-TL", "01"}}, false},
        {"other value", "POST", "/api/quit", {{"Host", "127.0.0.1:6460"}, {"X-TL", "2"}}, false},
        {"empty value", "POST", "/api/quit", {{"Host", "127.0.0.1:6460"}, {"X-TL", ""}}, false},
        {"the first X-TL counts", "POST", "/", {{"Host", "127.0.0.1:6460"}, {"X-TL", "2"}, {"X-TL", "1"}}, false},
        {"HEAD without X-TL", "HEAD", "/", {{"Host", "127.0.0.1:6460"}}, false},
        {"HEAD with X-TL", "HEAD", "/", {{"Host", "127.0.0.1:6460"}, {"X-TL", "1"}}, true},
        {"OPTIONS pre-flight", "OPTIONS", "/api/config", {{"Host", "127.0.0.1:6460"}}, false},
        {"X-TL does not excuse the Host", "POST", "/", {{"Host", "evil:6460"}, {"X-TL", "1"}}, false},
        // Origin: the panel's own, by address or by name; any other is another site's.
        {"Origin of the panel by address",
         "POST",
         "/api/config",
         {{"Host", "127.0.0.1:6460"}, {"X-TL", "1"}, {"Origin", "http://127.0.0.1:6460"}},
         true},
        {"Origin of the panel by name",
         "POST",
         "/api/config",
         {{"Host", "127.0.0.1:6460"}, {"X-TL", "1"}, {"Origin", "http://localhost:6460"}},
         true},
        {"Origin of another site",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"}, {"Origin", "http://attacker.example"}},
         false},
        {"Origin null", "GET", "/api/state", {{"Host", "127.0.0.1:6460"}, {"Origin", "null"}}, false},
        {"Origin of another loopback address",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"}, {"Origin", "http://127.0.0.2:8080"}},
         false},
        {"Origin of another port",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"}, {"Origin", "http://127.0.0.1:6461"}},
         false},
        {"Origin over https",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"}, {"Origin", "https://127.0.0.1:6460"}},
         false},
        {"Origin with a slash",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"}, {"Origin", "http://127.0.0.1:6460/"}},
         false},
        {"empty Origin", "GET", "/api/state", {{"Host", "127.0.0.1:6460"}, {"Origin", ""}}, false},
        {"X-TL does not excuse the Origin",
         "POST",
         "/api/quit",
         {{"Host", "127.0.0.1:6460"}, {"X-TL", "1"}, {"Origin", "http://127.0.0.2:8080"}},
         false},
        // Sec-Fetch-Site: the page's own requests and the address bar; from another site only a
        // top-level navigation.
        {"same-origin fetch",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "same-origin"},
          {"Sec-Fetch-Mode", "cors"},
          {"Sec-Fetch-Dest", "empty"}},
         true},
        {"typed in the address bar",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "none"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"}},
         true},
        {"a link from another site",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"}},
         true},
        {"a link from the same site",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "same-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"}},
         true},
        {"another site's fetch",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "cors"},
          {"Sec-Fetch-Dest", "empty"}},
         false},
        {"another site's no-cors request",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}},
         false},
        {"same-site script",
         "GET",
         "/api/state",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "same-site"},
          {"Sec-Fetch-Mode", "no-cors"},
          {"Sec-Fetch-Dest", "script"}},
         false},
        {"another site's frame",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "iframe"}},
         false},
        {"another site's image",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "no-cors"},
          {"Sec-Fetch-Dest", "image"}},
         false},
        {"another site's form, sent as a navigation",
         "POST",
         "/api/config",
         {{"Host", "127.0.0.1:6460"},
          {"X-TL", "1"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"}},
         false},
        {"a navigation with another site's Origin",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"},
          {"Origin", "http://127.0.0.2:8080"}},
         false},
        {"cross-site, nothing more said",
         "GET",
         "/",
         {{"Host", "127.0.0.1:6460"}, {"Sec-Fetch-Site", "cross-site"}},
         false},
    };
    for (const auto& c : cases) {
        // A new response for each row, since the guard writes its refusal into it. A reused one
        // would still hold the text of an earlier refusal and fail the empty-body check of an
        // admitted row.
        panelResponse res;
        EXPECT_EQ(localOnly(res, request(c.method, c.target, c.headers)), c.admitted) << c.name;
        // On refusal the guard itself has to complete the answer, as no handler runs after it to
        // set the status, the type or the body.
        if (!c.admitted) {
            // 403 is for a target that can be read but is not allowed here. Targets that cannot be
            // read as a URL of the panel get 400, in the next test.
            EXPECT_EQ(res.result(), http::status::forbidden) << c.name;
            EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8") << c.name;
            EXPECT_EQ(res["X-Content-Type-Options"], "nosniff") << c.name;
            // The e with an acute accent is spelled as its two UTF-8 bytes, C3 A9, so the
            // comparison does not depend on the encoding of this source file. It matches the
            // charset announced in the content type.
            EXPECT_EQ(res.body(), "refus\xC3\xA9\n") << c.name;
        } else {
            // An admitted request must reach its handler with nothing written in the body yet.
            EXPECT_TRUE(res.body().empty()) << c.name;
        }
    }
}

// A target in absolute form is an http URL naming the panel, or the request is malformed: 400.
TEST(localOnly, absoluteTargetOfAnotherSchemeIsMalformed) {
    for (const char* target :
         {"x://127.0.0.1:6460/api/state", "https://127.0.0.1:6460/", "ws://localhost:6460/", "localhost:6460",
          "127.0.0.1:6460/api/state", "http:/api/state", "http:api/state", "http://127.0.0.1:6460x/api/state",
          "http://127.0.0.1:6460.evil.example/", "http://127.0.0.1:6460/%zz", "api/state"}) {
        panelResponse res;
        // The Host header is the panel's own for all these targets, so the refusal can only come
        // from the target.
        EXPECT_FALSE(localOnly(res, request("GET", target, {{"Host", "127.0.0.1:6460"}}))) << target;
        EXPECT_EQ(res.result(), http::status::bad_request) << target;
        // The body is the same as for a 403, so only the status tells the two refusals apart.
        EXPECT_EQ(res.body(), "refus\xC3\xA9\n") << target;
    }
}

TEST(routeFor, exactPaths) {
    const struct {
        const char* target;
        panelHandler handler;
    } cases[] = {
        {"/", pageHandler},
        {"/api/state", stateHandler},
        {"/api/state?x=1", stateHandler},
        {"/api/state/", pageHandler},
        {"/api/statex", pageHandler},
        {"/API/state", pageHandler},
        {"/api/settings", settingsHandler},
        {"/api/settings/", pageHandler},
        {"/api/config", settingsChangeHandler},
        {"/api/quit", quitHandler},
        {"/api/quit/x", pageHandler},
        {"/inconnu", pageHandler},
        {"http://127.0.0.1:6460/api/quit", quitHandler},
        {"http://127.0.0.1:6460", pageHandler},
        {"HTTP://127.0.0.1:6460/api/state?x", stateHandler},
        {"x://127.0.0.1:6460/api/quit", pageHandler},
        {"*", pageHandler},
    };
    for (const auto& c : cases) EXPECT_EQ(routeFor(requestPath(c.target)), c.handler) << c.target;
}

}  // namespace
