#include "uplink/httpclient.h"

httpOutcome postJSON(httpClient& client, std::string_view url, std::string_view body, std::chrono::milliseconds timeout,
                     std::size_t maxBody) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return followRedirects(url, deadline, [&](const urlParts& u, bool post, instant d) {
        return exchangeOnce(client, u, post, body, d, maxBody);
    });
}
