// The panel's connections: the input is every byte a local client sends on one connection. It goes
// to the server's own per-connection code (Beast's parser, the guard, the routes, the settings
// handler and its file, the response writer) over a real TCP connection on 127.0.0.1, from a client
// that then ends its side and reads everything until the server closes.
//
// Two things differ from the running bridge. The stop route ends the process 300 ms after it answers,
// which would end the fuzzer: "/api/quit" in the input is routed to the page instead (its last letter
// upper-cased). And settings are saved in a folder of the target's own (XDG_CONFIG_HOME), never in the
// user's.
//
// Checks on what comes back: the answers parse as HTTP/1.x responses one after another, with a
// status the panel uses; none carries a cross-origin header; refusals and failures are the plain-text
// form (nosniff, a line feed at the end); a state document is one JSON object of 14 members without
// a raw "<"; and the stored key never appears in full unless the client sent it itself.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include "check.h"
#include "panel/server.h"
#include "state/settings_file.h"
#include "state/state.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view storedKey = "tlb_fuzzStoredKey_0123456789";
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

struct loopback {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    std::filesystem::path settingsHome;

    loopback() {
        // A folder of this run's own for the settings file, removed when the run ends.
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        settingsHome = (ec ? std::filesystem::path("/tmp") : base) /
                       ("pont-fuzz-panel-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(settingsHome, ec);
        ::setenv("XDG_CONFIG_HOME", settingsHome.c_str(), 1);
    }
    ~loopback() {
        std::error_code ec;
        std::filesystem::remove_all(settingsHome, ec);
    }
};

loopback& net() {
    static loopback l;
    return l;
}

void resetState() {
    std::lock_guard lock(state.mu);
    state.cfg = defaultConfig();
    state.cfg.Key = std::string(storedKey);
    state.artnetCount = 3;
    state.sacnCount = 4;
    state.lastIn = never;
    state.lastOut = never;
    // Markup, an invalid byte and a line separator: the document must carry them inert.
    state.sendErr = "Le serveur a refusé : <b>\xff</b> & \xe2\x80\xa8";
    state.channels = {255, 1, 2, 3, 4, 5, 6, 7};
    state.listenErr.clear();
}

asio::awaitable<void> serverSide(tcp::acceptor& acceptor) {
    auto [ec, socket] = co_await acceptor.async_accept(tuple);
    if (ec) fuzzcheck::fail("loopback accept failed");
    co_await serveConnection(std::move(socket));
}

asio::awaitable<void> send(tcp::socket& s, std::string_view bytes);
asio::awaitable<void> receive(tcp::socket& s, std::string& out);

// Sends while it reads, so that neither side waits on a full buffer.
asio::awaitable<void> clientSide(tcp::socket& s, tcp::endpoint to, std::string_view bytes, std::string& out) {
    auto [ec] = co_await s.async_connect(to, tuple);
    if (ec) fuzzcheck::fail("loopback connect failed");
    asio::co_spawn(s.get_executor(), send(s, bytes), asio::detached);
    co_await receive(s, out);
}

asio::awaitable<void> send(tcp::socket& s, std::string_view bytes) {
    co_await asio::async_write(s, asio::buffer(bytes.data(), bytes.size()), tuple);
    boost::system::error_code ignored;
    s.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> receive(tcp::socket& s, std::string& out) {
    char chunk[16384];
    for (;;) {
        auto [ec, n] = co_await s.async_read_some(asio::buffer(chunk), tuple);
        out.append(chunk, n);
        if (ec) break;
    }
}

namespace http = boost::beast::http;

// Every response in the bytes the server sent, checked one by one. A HEAD answer announces a body
// that does not follow, which a parser cannot know from the answer alone: once the client sent a
// HEAD, bodies are not checked, and the stream only up to the first answer that does not parse.
void checkAnswers(std::string_view answer, bool sentHead) {
    using fuzzcheck::fail;
    std::size_t at = 0;
    while (at < answer.size()) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        parser.body_limit(1 << 20);
        boost::system::error_code ec;
        while (!parser.is_done() && at < answer.size()) {
            const std::size_t used = parser.put(boost::asio::buffer(answer.data() + at, answer.size() - at), ec);
            at += used;
            if (ec || used == 0) break;
        }
        if (ec && ec != http::error::need_more && !sentHead)
            fail("the server's answers do not parse as HTTP responses");
        // The last answer may be cut where the server closed the connection (after a request it could
        // not read, its reset may discard what the client had not read yet).
        if (!parser.is_done()) return;
        const auto& res = parser.get();
        const unsigned status = res.result_int();
        if (status != 100 && status != 200 && status != 400 && status != 403 && status != 500)
            fail("a status the panel never answers");
        for (const auto& field : res)
            if (std::string_view(field.name_string()).size() >= 20 &&
                boost::beast::iequals(std::string_view(field.name_string()).substr(0, 20), "Access-Control-Allow"))
                fail("cross-origin header");
        const std::string_view type = res[http::field::content_type];
        const std::string& body = res.body();
        if (status >= 400) {
            if (type != "text/plain; charset=utf-8" || res["X-Content-Type-Options"] != "nosniff" ||
                (!sentHead && (body.empty() || body.back() != '\n')))
                fail("a refusal that is not the plain-text error response");
        }
        if (!sentHead && status == 200 && type == "application/json") {
            if (body.find('<') != std::string::npos) fail("raw < in a JSON document");
            const auto doc = nlohmann::json::parse(body, nullptr, false);
            if (doc.is_discarded() || !doc.is_object()) fail("a JSON answer that is not one object");
            // The state document is the one that carries the version; the others (sources, settings,
            // events) have members of their own.
            if (doc.contains("version") && doc.size() != 14) fail("state document is not 14 members");
        }
    }
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    loopback& l = net();
    std::string request(reinterpret_cast<const char*>(data), size);
    for (auto at = request.find("/api/quit"); at != std::string::npos; at = request.find("/api/quit", at))
        request[at + 8] = 'T';
    resetState();

    // Asynchronous all through, as in the server: a blocking connect or accept would fail on the
    // signals that libFuzzer's own timer sends.
    tcp::socket client(l.io);
    std::string answer;
    bool escaped = false;
    asio::co_spawn(l.io, serverSide(l.acceptor), [&](std::exception_ptr e) { escaped = e != nullptr; });
    asio::co_spawn(l.io, clientSide(client, l.acceptor.local_endpoint(), request, answer), asio::detached);
    l.io.restart();
    l.io.run();
    // Reset, not FIN, on this side: no TIME_WAIT left per input on the loopback's ports.
    boost::system::error_code ignored;
    client.set_option(asio::socket_base::linger(true, 0), ignored);
    client.close(ignored);

    if (escaped) fuzzcheck::fail("an exception left the connection's coroutine");
    if (!answer.empty() && !answer.starts_with("HTTP/1.")) fuzzcheck::fail("answer is not HTTP/1.x");
    if (lowered(answer).find("access-control-allow") != std::string::npos) fuzzcheck::fail("cross-origin header");
    checkAnswers(answer, lowered(request).find("head") != std::string::npos);
    if (request.find(storedKey) == std::string::npos && answer.find(storedKey) != std::string::npos)
        fuzzcheck::fail("the stored key left the bridge in full");
    return 0;
}
