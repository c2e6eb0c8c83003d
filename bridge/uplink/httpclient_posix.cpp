// The uplink's HTTP client on libcurl. Redirects and proxies are decided by uplink/redirect and
// uplink/proxy, not by libcurl's own settings (which, for one, would take HTTP_PROXY only in lower
// case), so that this side and the WinHTTP side follow one set of rules.
#include "uplink/httpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "common/ascii.h"

struct httpClient {
    CURL* curl = nullptr;  // one easy handle: its connection cache keeps connections for the next post
    curl_slist* jsonHeaders = nullptr;
    proxyEnv env;
};

void httpClientClose::operator()(httpClient* c) const {
    if (c->curl) curl_easy_cleanup(c->curl);
    curl_slist_free_all(c->jsonHeaders);
    delete c;
}

namespace {

// What the callbacks gather during one exchange.
struct exchangeState {
    std::size_t cap = 0;
    int status = 0;
    bool final = false;  // the headers of a final (non-1xx) response are complete
    std::string location;
    std::string body;
};

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && asciiEqualNoCase(s.substr(0, prefix.size()), prefix);
}

std::string_view trimOWS(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Called for every header line of every response, interim ones included.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<exchangeState*>(user);
    const std::size_t n = size * count;
    const std::string_view line = trimOWS(std::string_view(data, n));
    if (line.substr(0, 5) == "HTTP/") {
        // "HTTP/1.1 200 OK", "HTTP/2 204": a new response begins.
        x.final = false;
        x.location.clear();
        x.status = 0;
        const std::size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            const std::string_view code = line.substr(sp + 1, 3);
            if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
                x.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        }
    } else if (line.empty()) {
        if (x.status >= 200) x.final = true;
    } else if (!x.final && startsWithIgnoringCase(line, "location:")) {
        x.location = std::string(trimOWS(line.substr(9)));
    }
    return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<exchangeState*>(user);
    const std::size_t n = size * count;
    const std::size_t take = std::min(n, x.cap - x.body.size());
    x.body.append(data, take);
    // Taking less than offered ends the transfer: the rest of the body stays unread.
    return take;
}

}  // namespace

hopResult exchangeOnce(httpClient& c, const urlParts& u, bool post, std::string_view body, instant deadline,
                       std::size_t cap) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!c.curl || left.count() <= 0) return {};
    const proxyChoice proxy = proxyFor(u, c.env);
    if (proxy.how == proxyChoice::kind::unusable) return {};

    CURL* h = c.curl;
    const std::string url = u.text();
    const std::string proxyURL = proxy.how == proxyChoice::kind::proxy ? proxy.url() : std::string();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // An empty proxy means none, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, proxyURL.c_str());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, c.jsonHeaders);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));

    exchangeState x;
    x.cap = cap;
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_perform(h);
    // Once the headers are in, an error (a time-out, a reset, our own stop at the cap) only ends the
    // body: what was read counts.
    if (!x.final) return {};
    return {true, x.status, std::move(x.location), std::move(x.body)};
}

httpClientHandle openHttpClient() {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    httpClientHandle c(new httpClient);
    c->env = proxyEnvFromProcess();
    c->curl = curl_easy_init();
    if (!c->curl) return c;
    c->jsonHeaders = curl_slist_append(nullptr, "Content-Type: application/json");
    CURL* h = c->curl;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // a threaded program: time-outs without SIGALRM
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);            // followRedirects does it
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");                   // proxyFor has already applied NO_PROXY
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's CONNECT answer is no response
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);                // send the path exactly as common/url put it
    curl_easy_setopt(h, CURLOPT_USERAGENT, uplinkUserAgent);    // also on a proxy's CONNECT
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    return c;
}
