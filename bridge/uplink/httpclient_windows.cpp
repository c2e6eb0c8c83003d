// The uplink's HTTP client on WinHTTP, in asynchronous mode so that one deadline can end any phase
// (WinHTTP's own time-outs are per phase). WinHTTP's automatic behaviours that libcurl does not
// have are switched off: redirects (followRedirects does them, with libcurl's rules), cookies, and
// sending Windows credentials on a challenge. Proxies come from uplink/proxy, never from WinHTTP's
// defaults, which under Wine read Linux's http_proxy.
#include "uplink/httpclient.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "common/winstr.h"

namespace {

// One session per way out: direct, or through one named proxy. WinHTTP pools connections per
// session, and a proxy named on a single request is ignored by Wine, so the proxy is the session's.
struct route {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;  // the last server talked to, kept for the next request
    std::wstring host;
    INTERNET_PORT port = 0;
};

void closeRoute(route& r) {
    if (r.connection) WinHttpCloseHandle(r.connection);
    if (r.session) WinHttpCloseHandle(r.session);
    r = {};
}

}  // namespace

struct httpClient {
    proxyEnv env;
    std::map<std::string, route> routes;  // by proxy URL, "" for direct
};

void httpClientClose::operator()(httpClient* c) const {
    for (auto& [name, r] : c->routes) closeRoute(r);
    delete c;
}

namespace {

constexpr std::size_t readChunk = 512;

// Shared between the task and WinHTTP's callbacks, on the heap: the task may give up waiting for
// the request's closing, and then the closing callback frees it. Whichever of the two lets go last
// frees it.
struct pending {
    std::atomic<int> holders{2};  // the task, and the request handle until its closing
    HANDLE done = nullptr;        // auto-reset: one completion per asynchronous call
    HANDLE closed = nullptr;      // manual-reset: the request handle is gone
    DWORD completion = 0;         // the last completion's status code
    DWORD error = 0;              // of WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    DWORD available = 0;          // of WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE
    DWORD bytesRead = 0;
    std::string body;  // the request body, kept valid until the request is closed
    char buffer[readChunk] = {};
};

void release(pending* p) {
    if (p->holders.fetch_sub(1) != 1) return;
    CloseHandle(p->done);
    CloseHandle(p->closed);
    delete p;
}

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD code, LPVOID info, DWORD length) {
    auto* p = reinterpret_cast<pending*>(context);
    if (!p) return;
    switch (code) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        p->completion = code;
        SetEvent(p->done);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        p->completion = code;
        p->available = *static_cast<DWORD*>(info);
        SetEvent(p->done);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        p->completion = code;
        p->bytesRead = length;
        SetEvent(p->done);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        p->completion = code;
        p->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        SetEvent(p->done);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        SetEvent(p->closed);
        release(p);
        break;
    default: break;
    }
}

DWORD millisecondsLeft(instant deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

route* routeFor(httpClient& c, const proxyChoice& proxy) {
    const std::string name = proxy.how == proxyChoice::kind::proxy ? proxy.url() : std::string();
    route& r = c.routes[name];
    if (r.session) return &r;
    // The session's agent goes into every request's User-Agent, and into a proxy's CONNECT.
    static const std::wstring agent = widen(uplinkUserAgent).value_or(L"");
    if (name.empty()) {
        r.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    } else {
        const std::string hostPort = (proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host) +
                                     ":" + std::to_string(proxy.port);
        const auto server = widen(hostPort);
        // No bypass list: proxyFor has already decided that this request goes through the proxy.
        if (server)
            r.session =
                WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, server->c_str(), L"", WINHTTP_FLAG_ASYNC);
    }
    if (!r.session) {
        c.routes.erase(name);
        return nullptr;
    }
    return &r;
}

HINTERNET connectionFor(route& r, const std::wstring& host, INTERNET_PORT port) {
    if (r.connection && r.host == host && r.port == port) return r.connection;
    if (r.connection) WinHttpCloseHandle(r.connection);
    r.connection = WinHttpConnect(r.session, host.c_str(), port, 0);
    r.host = host;
    r.port = port;
    return r.connection;
}

void setDWORD(HINTERNET h, DWORD option, DWORD value) { WinHttpSetOption(h, option, &value, sizeof value); }

std::wstring queryLocation(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    value.resize(size / sizeof(wchar_t));
    return value;
}

// An https answer without a server certificate did not come through the TLS tunnel: it is the
// proxy's answer to CONNECT, which libcurl reports as a failure to connect, not as a response.
bool fromTunnel(HINTERNET request) {
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof cert;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) return false;
    CertFreeCertificateContext(cert);
    return true;
}

}  // namespace

hopResult exchangeOnce(httpClient& c, const urlParts& u, bool post, std::string_view body, instant deadline,
                       std::size_t cap) {
    if (millisecondsLeft(deadline) == 0) return {};
    const proxyChoice proxy = proxyFor(u, c.env);
    if (proxy.how == proxyChoice::kind::unusable) return {};
    // An IPv6 literal in brackets: WinHTTP writes the Host header from this name as it stands. A
    // name beyond ASCII is already in its IDNA form (common/url.h).
    const auto host = widen(u.ipv6 ? "[" + u.host + "]" : u.host);
    const auto target = widen(u.target());
    if (!host || !target) return {};
    route* r = routeFor(c, proxy);
    if (!r) return {};
    HINTERNET connection = connectionFor(*r, *host, static_cast<INTERNET_PORT>(u.port));
    if (!connection) return {};

    // Already escaped by common/url: WinHTTP must not escape it again.
    const DWORD flags =
        (u.https ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    HINTERNET request = WinHttpOpenRequest(connection, post ? L"POST" : L"GET", target->c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request) return {};

    auto* p = new pending;
    p->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p->closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    p->body = std::string(body);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(p);
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(request, onStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                             0);
    setDWORD(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    setDWORD(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES);
    setDWORD(request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    // WinHTTP's own time-outs, per phase, never beyond the deadline: closing the request does not
    // end a call that waits on the network (Wine's at least), they do.
    const auto boundBy = [&](DWORD option) {
        setDWORD(request, option, std::max<DWORD>(1, millisecondsLeft(deadline)));
    };
    const int phase = static_cast<int>(std::max<DWORD>(1, millisecondsLeft(deadline)));
    WinHttpSetTimeouts(request, phase, phase, phase, phase);
    boundBy(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT);

    const auto wait = [&](DWORD expected) {
        const DWORD ms = millisecondsLeft(deadline);
        return ms > 0 && WaitForSingleObject(p->done, ms) == WAIT_OBJECT_0 && p->completion == expected;
    };
    const auto send = [&] {
        const DWORD length = post ? static_cast<DWORD>(p->body.size()) : 0;
        return WinHttpSendRequest(request, post ? L"Content-Type: application/json" : WINHTTP_NO_ADDITIONAL_HEADERS,
                                  post ? static_cast<DWORD>(-1L) : 0, post ? p->body.data() : WINHTTP_NO_REQUEST_DATA,
                                  length, length, 0) &&
               wait(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) &&
               (boundBy(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT), boundBy(WINHTTP_OPTION_RECEIVE_TIMEOUT),
                WinHttpReceiveResponse(request, nullptr)) &&
               wait(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);
    };

    hopResult result;
    DWORD status = 0, size = sizeof status;
    bool answered =
        send() && WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    // A proxy that asks for the credentials written in its URL gets them, once, as libcurl would
    // send them.
    if (answered && status == 407 && proxy.how == proxyChoice::kind::proxy && !proxy.userinfo.empty()) {
        const std::size_t colon = proxy.userinfo.find(':');
        const auto user = widen(percentDecode(proxy.userinfo.substr(0, colon)));
        const auto password =
            widen(colon == std::string::npos ? std::string() : percentDecode(proxy.userinfo.substr(colon + 1)));
        size = sizeof status;
        answered = user && password &&
                   WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user->c_str(),
                                         password->c_str(), nullptr) &&
                   send() &&
                   WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                       WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    }
    if (answered && u.https && proxy.how == proxyChoice::kind::proxy && !fromTunnel(request)) answered = false;
    if (answered) {
        result.responded = true;
        result.status = static_cast<int>(status);
        result.location = narrow(queryLocation(request));
        // Only what has arrived is read: Wine's WinHttpReadData waits for the whole size asked for,
        // which a server that stalls mid-body would never send.
        while (result.body.size() < cap) {
            boundBy(WINHTTP_OPTION_RECEIVE_TIMEOUT);
            if (!WinHttpQueryDataAvailable(request, nullptr) || !wait(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) ||
                p->available == 0)
                break;
            const DWORD want =
                static_cast<DWORD>(std::min({cap - result.body.size(), readChunk, std::size_t{p->available}}));
            if (!WinHttpReadData(request, p->buffer, want, nullptr) || !wait(WINHTTP_CALLBACK_STATUS_READ_COMPLETE) ||
                p->bytesRead == 0)
                break;
            result.body.append(p->buffer, std::min<std::size_t>(p->bytesRead, want));
        }
    }

    // Closing cancels whatever is still under way; the rest of a longer body stays unread. A call
    // still blocked inside WinHTTP ends by the time-outs set above, at about the deadline: the
    // closing is awaited a little, not for that long.
    WinHttpCloseHandle(request);
    WaitForSingleObject(p->closed, 200);
    release(p);
    return result;
}

httpClientHandle openHttpClient() {
    httpClientHandle c(new httpClient);
    c->env = proxyEnvFromProcess();
    return c;
}
