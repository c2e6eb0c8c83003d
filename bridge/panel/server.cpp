#include "panel/server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/browser.h"
#include "common/self.h"
#include "panel/address.h"
#include "panel/connections.h"
#include "panel/handlers.h"
#include "panel/settings_request.h"
#include "panel/listen.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The request line and headers of each request must arrive within this time.
constexpr auto headerTimeout = std::chrono::seconds(5);
// Beast's limit on the request line and headers, which the header block is read up to.
constexpr std::size_t headerLimit = 8 * 1024;
// A client that does not take an answer within this time is not reading: its connection is closed.
constexpr auto writeTimeout = std::chrono::seconds(5);
// Unread body bytes that are read and dropped after the answer so that the connection can carry
// the next request; with more left the connection is closed.
constexpr std::size_t discardLimit = 64 * 1024;
// Every connection is read and answered on the one serving thread: a poll of the page wakes that
// thread once and no other, and connections take turns there in the order their requests come,
// however many there are, those beyond their budgets after the others (panel/connections.h). The
// handlers that read the state are over in microseconds and run there too; a settings change waits
// for the file (seconds where another program holds it), so it runs on one of these threads, and
// the serving thread goes on meanwhile.
constexpr int blockingThreads = 2;

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

// However serving ends, the browser is shown whatever answers on the panel's address (another
// bridge, usually), unless this start is a quiet one, and the process ends; nothing needs saving.
[[noreturn]] void endServing(bool showPanel) {
    static std::atomic_flag ending;
    if (!ending.test_and_set()) {
        if (showPanel) openBrowser(panelURL());
        endProcess(0);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

using bodyParser = http::request_parser<http::buffer_body>;

// The connection table (panel/connections.h) and, beside each row, what the serving thread needs
// to close that row's connection when it makes room. Both are used on the serving thread only: the
// connections' strands all run there.
struct liveConnection {
    bool evicted = false;           // its row went to another connection: the session ends
    tcp::socket* socket = nullptr;  // while the session's stream lives
};

struct connectionPlaces {
    connectionTable rows{};
    std::array<std::shared_ptr<liveConnection>, connectionCapacity> live{};
};

void freeRow(connectionPlaces& places, std::size_t row) {
    places.live[row].reset();
    places.rows[row] = connectionRow{};
}

// Closes the connection of a row that waits, and frees the row.
void evictRow(connectionPlaces& places, std::size_t row) {
    if (auto& c = places.live[row]) {
        c->evicted = true;
        beast::error_code ignored;
        if (c->socket) c->socket->cancel(ignored);
    }
    freeRow(places, row);
}

// A session's row in the table; none for a connection served on its own (serveConnection).
struct place {
    connectionPlaces* places = nullptr;
    std::size_t row = 0;
    std::shared_ptr<liveConnection> self;
    bool evicted() const { return self && self->evicted; }
    connectionRow* mine() const { return places && !evicted() ? &places->rows[row] : nullptr; }
};

// Marks one wait on the client, during which the connection may be closed to make room;
// evicted() tells a connection whose place went to another one to end.
struct waiting {
    const place* at;
    // `fromAccept`: the connection's first wait, which began when it was accepted.
    explicit waiting(const place* p, bool fromAccept = false) : at(p) {
        if (connectionRow* r = at ? at->mine() : nullptr) {
            r->waiting = true;
            if (!fromAccept) r->waitingSince = now();
        }
    }
    ~waiting() {
        if (connectionRow* r = at ? at->mine() : nullptr) r->waiting = false;
    }
    waiting(const waiting&) = delete;
    waiting& operator=(const waiting&) = delete;
    bool evicted() const { return at && at->evicted(); }
};

// A whole request has arrived on the connection: the first one finds the connection a place among
// those that ask, and each is counted against the connection's budget. One that gives way
// (panel/connections.h) goes to the back of the serving thread's queue, so that every connection
// that waits there already (the page's among them) is served first; with none waiting it comes
// back at once. False when the connection is to end (it found no place).
asio::awaitable<bool> admitRequest(const place* p, beast::tcp_stream& stream) {
    connectionRow* r = p ? p->mine() : nullptr;
    if (!r) co_return !(p && p->evicted());
    const instant at = now();
    if (r->requests == 0) {
        const int other = roomForRequest(p->places->rows, p->row, at);
        if (other == -2) co_return false;
        if (other >= 0) evictRow(*p->places, static_cast<std::size_t>(other));
    }
    // The row does not wait on its client meanwhile: it keeps its place.
    if (requestTurn(p->places->rows, p->row, at) == turn::givesWay)
        co_await asio::post(stream.get_executor(), asio::use_awaitable);
    co_return true;
}

// Reads body bytes until the body ends or `limit` bytes have been read, appending them to `keep`
// when it is given.
asio::awaitable<beast::error_code> pullBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, bodyParser& parser,
                                            std::size_t limit, std::string* keep, const place* mark) {
    char chunk[4096];
    std::size_t taken = 0;
    while (!parser.is_done() && taken < limit) {
        const std::size_t room = std::min(sizeof chunk, limit - taken);
        parser.get().body().data = chunk;
        parser.get().body().size = room;
        waiting wait(mark);
        if (wait.evicted()) co_return asio::error::operation_aborted;
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, tuple);
        const std::size_t got = room - parser.get().body().size;
        if (keep) keep->append(chunk, got);
        taken += got;
        if (ec && ec != http::error::need_buffer) co_return ec;
    }
    co_return beast::error_code{};
}

// Shows the session's socket to the table while the stream lives, and gives the row back when the
// session ends, unless it went to another connection.
struct socketShown {
    const place* p;
    ~socketShown() {
        if (!p || !p->self) return;
        p->self->socket = nullptr;
        if (!p->self->evicted) freeRow(*p->places, p->row);
    }
};

// True when a header line is continued on the next one (obsolete line folding: a line that begins
// with a space or a tab). Beast joins such lines into one value, so that "Host:" followed by
// " 127.0.0.1:6460" on the next line would name the panel; such a request is refused instead.
bool folded(std::string_view head) {
    for (auto at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t')) return true;
    }
    return false;
}

// Reads until the buffer holds the request's whole header block, then checks its lines; the
// stream's header time-out bounds the wait. An error when the block grows past Beast's limit
// (which the parser would refuse as well) or folds a line.
asio::awaitable<beast::error_code> readHeaderBlock(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
    std::size_t searched = 0;
    for (;;) {
        const std::string_view have(static_cast<const char*>(buffer.data().data()), buffer.size());
        const auto end = have.find("\r\n\r\n", searched);
        if (end != std::string_view::npos) {
            if (folded(have.substr(0, end + 2))) co_return http::error::bad_field;
            co_return beast::error_code{};
        }
        if (have.size() > headerLimit) co_return http::error::header_limit;
        searched = have.size() < 3 ? 0 : have.size() - 3;
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(1024), tuple);
        if (ec) co_return ec;
        buffer.commit(n);
    }
}

// Writes one message within the write time-out, as a wait that a newcomer may take over.
template <class Message>
asio::awaitable<beast::error_code> writeAnswer(beast::tcp_stream& stream, Message& message, const place* mark) {
    waiting wait(mark);
    if (wait.evicted()) co_return asio::error::operation_aborted;
    stream.expires_after(writeTimeout);
    auto [ec, n] = co_await http::async_write(stream, message, tuple);
    stream.expires_never();
    co_return ec;
}

// Runs the request's handler: on the blocking threads for a settings change when there are any,
// else where the connection is served.
asio::awaitable<bool> handle(panelHandler handler, panelResponse& res, const panelRequest& req,
                             asio::thread_pool* blocking) {
    const auto run = [&] {
        try {
            handler(res, req);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!blocking || handler != settingsChangeHandler) co_return run();
    co_return co_await asio::co_spawn(
        *blocking, [&]() -> asio::awaitable<bool> { co_return run(); }, asio::use_awaitable);
}

asio::awaitable<void> serveMarked(tcp::socket socket, const place* mark, asio::thread_pool* blocking,
                                  documentVersions& docs) {
    beast::tcp_stream stream(std::move(socket));
    if (mark && mark->self) mark->self->socket = &stream.socket();
    socketShown shown{mark};
    beast::flat_buffer buffer;
    bool lingering = false;
    for (bool first = true;; first = false) {
        if (!first && buffer.size() == 0) {
            // An idle keep-alive connection may wait as long as it likes (unless its place is
            // wanted): the header time-out starts with the first byte of the next request.
            waiting wait(mark);
            if (wait.evicted()) break;
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(1024), tuple);
            if (ec) break;
            buffer.commit(n);
        }
        bodyParser parser;               // Beast's default header limit (8 KiB)
        parser.body_limit(boost::none);  // bodies are read up to a limit of the handler's own
        {
            waiting wait(mark, first);
            if (wait.evicted()) break;
            stream.expires_after(headerTimeout);
            beast::error_code ec = co_await readHeaderBlock(stream, buffer);
            if (!ec) std::tie(ec, std::ignore) = co_await http::async_read_header(stream, buffer, parser, tuple);
            stream.expires_never();
            if (ec) break;  // silent, slow, malformed or oversized: closed without an answer
        }
        if (!co_await admitRequest(mark, stream)) break;

        panelRequest req(parser.get().base());
        // "OPTIONS *" asks about the server as a whole, which the panel does not describe.
        if (req.target() == "*") break;
        const bool expectsContinue = req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue");
        bool continueSent = false;
        if (readsBody(req)) {
            if (expectsContinue) {
                http::response<http::empty_body> go{http::status::continue_, req.version()};
                if (co_await writeAnswer(stream, go, mark)) break;
                continueSent = true;
            }
            if (co_await pullBody(stream, buffer, parser, settingsRequestLimit, &req.body(), mark)) break;
        }

        panelResponse res{http::status::ok, req.version()};
        const panelHandler handler = routeFor(requestPath(req.target()));
        if (!co_await handle(handler, res, req, blocking)) break;
        answerConditionally(res, req, handler, docs);
        bool keepAlive = req.keep_alive();
        // A client that waits for "100 Continue" before sending its body never sends it: its
        // connection cannot carry another request.
        if (!parser.is_done() && expectsContinue && !continueSent) keepAlive = false;
        res.keep_alive(keepAlive);
        // A 304 carries no body and no length: the length of the body it stands for is not given.
        if (res.result() != http::status::not_modified) res.prepare_payload();
        beast::error_code wec;
        if (req.method() == http::verb::head) {
            http::response<http::empty_body> head{res.base()};
            wec = co_await writeAnswer(stream, head, mark);
        } else {
            wec = co_await writeAnswer(stream, res, mark);
        }
        if (wec) break;
        if (!parser.is_done() && keepAlive) {
            if (co_await pullBody(stream, buffer, parser, discardLimit, nullptr, mark)) break;
            if (!parser.is_done()) keepAlive = false;
        }
        if (!keepAlive) {
            lingering = !parser.is_done();
            break;
        }
    }
    beast::error_code ignored;
    if (lingering) {
        // Closing with unread bytes would reset the connection and could destroy the answer
        // before the client reads it: stop sending, then drop what still arrives for a moment.
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        waiting wait(mark);
        stream.expires_after(std::chrono::seconds(2));
        char sink[4096];
        for (std::size_t dropped = 0; dropped < discardLimit && !wait.evicted();) {
            auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), tuple);
            if (ec) break;
            dropped += n;
        }
    }
    stream.socket().close(ignored);
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket) {
    // Its own documents' versions: a conditional request matches only what this connection was told.
    documentVersions docs = newDocumentVersions();
    co_await serveMarked(std::move(socket), nullptr, nullptr, docs);
}

namespace {

asio::awaitable<void> session(tcp::socket socket, place p, asio::thread_pool& blocking, documentVersions& docs) {
    co_await serveMarked(std::move(socket), &p, &blocking, docs);
}

// Accept errors that concern one connection or a passing shortage, after which accepting goes on.
bool passing(const beast::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == asio::error::interrupted || ec == asio::error::try_again || ec == asio::error::would_block ||
           ec == std::errc::too_many_files_open_in_system;
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, asio::io_context& ioc, asio::thread_pool& blocking) {
    auto pause = std::chrono::milliseconds(0);
    connectionPlaces places;                        // this loop's own, on the serving thread like every session
    documentVersions docs = newDocumentVersions();  // likewise
    tokenBucket accepts{acceptBurst, now()};
    for (;;) {
        // A program that keeps connecting waits in the system's queue beyond the accept rate.
        const double tokens = tokensAt(accepts, acceptRate, acceptBurst, now());
        if (tokens < 1) {
            asio::steady_timer wait(ioc, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>((1 - tokens) / acceptRate)));
            co_await wait.async_wait(tuple);
            continue;
        }
        // Each connection on a strand of its own: its steps never run at once, even where one of
        // them (a settings change) comes back from a blocking thread.
        tcp::socket socket(asio::make_strand(ioc));
        auto [ec] = co_await acceptor.async_accept(socket, tuple);
        if (ec) {
            if (!passing(ec)) co_return;
            // Out of descriptors, for instance: the connection stays queued, so wait and retry.
            pause = std::clamp(pause * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
            asio::steady_timer wait(ioc, pause);
            co_await wait.async_wait(tuple);
            continue;
        }
        pause = std::chrono::milliseconds(0);
        const instant at = now();
        spendToken(accepts, acceptRate, acceptBurst, at);
        const room r = roomForNewcomer(places.rows);
        if (r.row < 0) {
            socket.close(ec);
            continue;
        }
        const auto row = static_cast<std::size_t>(r.row);
        if (r.evict) evictRow(places, row);
        keepFromChildren(socket);
        places.rows[row] = newConnection(at);
        places.live[row] = std::make_shared<liveConnection>();
        auto executor = socket.get_executor();
        asio::co_spawn(executor, session(std::move(socket), place{&places, row, places.live[row]}, blocking, docs),
                       [](std::exception_ptr) {});
    }
}

void runServer(asio::io_context& ioc) {
    for (;;) {
        try {
            ioc.run();
            return;
        } catch (const std::exception&) {
            // A handler's failure ends its own connection only.
        }
    }
}

}  // namespace

void serve(bool quiet) {
    // Serve never returns, so these outlive every connection.
    asio::io_context ioc(1);
    asio::thread_pool blocking(blockingThreads);
    tcp::acceptor acceptor(ioc);
    if (listenPanel(acceptor, tcp::endpoint(asio::ip::address_v4::loopback(), uiPort))) endServing(!quiet);
    asio::co_spawn(ioc, acceptLoop(acceptor, ioc, blocking), [quiet](std::exception_ptr) { endServing(!quiet); });
    runServer(ioc);
    endServing(!quiet);
}
