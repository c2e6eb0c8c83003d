// A loopback show server, and the desk side of the latency figure.
//
// The server (127.0.0.1:--port) answers every POST with 200 and an empty body on a kept-alive
// connection, and stamps the moment each request has fully arrived together with the eight values
// of its "ch" member. A GET is answered with a JSON body of --get-bytes bytes (the HTTP floor of
// the panel figure). One thread per connection.
//
// --serve-only: only serve, for --seconds.
// Otherwise (the latency figure): sends changed ArtDmx datagrams to the bridge (--bridge
// host:port) and to the floor relay (--floor host:port), --changes of each, and prints one JSON
// line with the delays from each send to the arrival of the POST that carries its values.
// The uplink re-posts its last frame on a one-second tick of its own and pauses 125 ms after every
// post; a change that meets either waits for it. So the changes go out in the quiet part of each
// second: the arrival of a heartbeat (a POST that repeats the last values) shows where the tick
// falls, and --per-period changes follow it --spacing-ms apart. The floor's change goes out halfway
// between two of the bridge's, so that both see the same machine at the same moment.
// --fader-seconds N (with --fader-hz, 44 by default): instead, a fader that moves all the time, as a
// desk sends it: a changed ArtDmx to the bridge every 1/hz seconds for N seconds. Each change's
// delay is from its send to the arrival of the first POST that carries it or a later change (the
// uplink posts the latest values, so a change that is overtaken while the uplink pauses is shown
// by the next post). Prints {"fader":{...},"posts":N}.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "common.h"

using namespace bench;

namespace {

struct arrival {
    std::int64_t at;
    std::array<long long, 8> ch;
};

std::mutex mu;
std::condition_variable cv;
std::deque<arrival> arrivals;

std::optional<std::array<long long, 8>> channelsOf(std::string_view body) {
    const auto k = body.find("\"ch\"");
    if (k == std::string_view::npos) return std::nullopt;
    std::size_t i = body.find('[', k);
    if (i == std::string_view::npos) return std::nullopt;
    ++i;
    std::array<long long, 8> ch{};
    for (long long& v : ch) {
        while (i < body.size() && (body[i] == ' ' || body[i] == ',')) ++i;
        const std::size_t start = i;
        v = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') v = v * 10 + (body[i++] - '0');
        if (i == start) return std::nullopt;
    }
    return ch;
}

std::size_t contentLength(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto k = lower.find("\r\ncontent-length:");
    if (k == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + k + 17, nullptr, 10));
}

void serveConnection(int fd, std::string getBody) {
    const std::string getAnswer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(getBody.size()) +
        "\r\n\r\n" + getBody;
    static const std::string postAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    std::string buf;
    char chunk[16384];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
        for (;;) {
            const auto end = buf.find("\r\n\r\n");
            if (end == std::string::npos) break;
            const std::size_t len = contentLength(std::string_view(buf).substr(0, end + 2));
            if (buf.size() < end + 4 + len) break;
            const std::int64_t at = nowNs();
            const bool post = buf.rfind("POST", 0) == 0;
            if (post) {
                if (auto ch = channelsOf(std::string_view(buf).substr(end + 4, len))) {
                    std::lock_guard lock(mu);
                    arrivals.push_back({at, *ch});
                    cv.notify_all();
                }
            }
            if (!writeAll(fd, post ? postAnswer : getAnswer)) {
                close(fd);
                return;
            }
            buf.erase(0, end + 4 + len);
        }
    }
    close(fd);
}

void serve(int listener, std::string getBody) {
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(serveConnection, fd, getBody).detach();
    }
}

sockaddr_in hostPort(const std::string& s) {
    const auto colon = s.rfind(':');
    if (colon == std::string::npos) die("host:port expected, got " + s);
    return ipv4(s.substr(0, colon), static_cast<unsigned short>(std::stoi(s.substr(colon + 1))));
}

// Waits for the next arrival until the deadline.
std::optional<arrival> nextArrival(std::int64_t deadline) {
    std::unique_lock lock(mu);
    while (arrivals.empty()) {
        const std::int64_t left = deadline - nowNs();
        if (left <= 0) return std::nullopt;
        cv.wait_for(lock, std::chrono::nanoseconds(left));
    }
    arrival a = arrivals.front();
    arrivals.pop_front();
    return a;
}

void sleepUntil(std::int64_t t) {
    for (;;) {
        const std::int64_t left = t - nowNs();
        if (left <= 0) return;
        if (left > 300000) {
            const timespec ts{static_cast<time_t>((left - 200000) / 1000000000),
                              static_cast<long>((left - 200000) % 1000000000)};
            nanosleep(&ts, nullptr);
        }
    }
}

struct desk {
    int fd;
    std::array<std::uint8_t, artSize> d{};
    std::uint8_t seq = 0;
    explicit desk(const sockaddr_in& to) : fd(udpSocket()) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) die("connect");
        buildArtDmx(d.data());
        setUniverse(proto::artnet, d.data(), 1);
    }
    // Slots 1-8: the change's number in the first two, its kind in the eighth.
    std::int64_t send(long long id, std::uint8_t kind) {
        d[artSlotsAt] = static_cast<std::uint8_t>(id & 0xFF);
        d[artSlotsAt + 1] = static_cast<std::uint8_t>((id >> 8) & 0xFF);
        d[artSlotsAt + 7] = kind;
        setSequence(proto::artnet, d.data(), ++seq);
        const std::int64_t t = nowNs();
        if (::send(fd, d.data(), d.size(), 0) < 0) die("send");
        return t;
    }
};

long long idOf(const std::array<long long, 8>& ch) { return ch[0] | (ch[1] << 8); }

struct summary {
    std::vector<double> us;
    long long missing = 0;
    std::string json() const {
        std::vector<double> v = us;
        std::sort(v.begin(), v.end());
        auto q = [&](double p) {
            if (v.empty()) return -1.0;
            const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
            return v[i];
        };
        char out[256];
        std::snprintf(out, sizeof out,
                      "{\"n\":%zu,\"missing\":%lld,\"p50\":%.1f,\"p90\":%.1f,\"p99\":%.1f,\"max\":%.1f,\"us\":[",
                      v.size(), missing, q(0.5), q(0.9), q(0.99), v.empty() ? -1.0 : v.back());
        std::string text = out;
        for (std::size_t i = 0; i < us.size(); ++i)
            text += (i ? "," : "") + std::to_string(static_cast<long long>(us[i]));
        return text + "]}";
    }
};

}  // namespace

int main(int argc, char** argv) {
    const args a(argc, argv);
    pinCpu(static_cast<int>(a.num("cpu", -1)));
    const int listener = tcpListen(ipv4("127.0.0.1", static_cast<unsigned short>(a.num("port", 18080))));
    std::string getBody = "{\"pad\":\"";
    const std::size_t getBytes = static_cast<std::size_t>(a.num("get-bytes", 300));
    while (getBody.size() + 3 < getBytes) getBody += 'x';
    getBody += "\"}\n";
    std::thread(serve, listener, getBody).detach();

    if (a.has("serve-only")) {
        std::thread([] {
            for (;;) {
                // Arrivals are only kept for the latency figure.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                std::lock_guard lock(mu);
                arrivals.clear();
            }
        }).detach();
        std::this_thread::sleep_for(std::chrono::seconds(a.num("seconds", 60)));
        return 0;
    }

    const long long changes = a.num("changes", 250);
    const std::int64_t spacing = a.num("spacing-ms", 170) * 1000000LL;
    const long long perPeriod = std::max(1LL, a.num("per-period", 5));
    const std::int64_t budget = nowNs() + a.num("max-ms", 120000) * 1000000LL;
    desk bridge(hostPort(a.str("bridge", "127.0.0.1:6454")));
    desk floor(hostPort(a.str("floor", "127.0.0.1:16454")));

    std::vector<std::int64_t> bridgeSent(static_cast<std::size_t>(changes + 1), 0);
    std::vector<std::int64_t> floorSent(static_cast<std::size_t>(changes + 1), 0);
    summary bridgeLat, floorLat;
    long long heartbeats = 0;

    // Until the bridge posts at all (a fresh start, or the key not yet set), try the first change.
    std::optional<arrival> first;
    for (int attempt = 0; attempt < 20 && !first; ++attempt) {
        bridge.send(0, 1);
        const std::int64_t until = nowNs() + 500000000;
        while (auto x = nextArrival(until)) {
            if (x->ch[7] == 1 && idOf(x->ch) == 0) {
                first = x;
                break;
            }
        }
    }
    if (!first) {
        std::printf("{\"error\":\"the bridge posted nothing\"}\n");
        return 0;
    }

    if (a.has("fader-seconds")) {
        const double hz = a.real("fader-hz", 44);
        const std::int64_t period = static_cast<std::int64_t>(1e9 / hz);
        const long long n = static_cast<long long>(a.real("fader-seconds", 20) * hz);
        std::vector<std::int64_t> sent(static_cast<std::size_t>(n + 1), 0);
        summary fader;
        long long covered = 0;  // every change up to this one has been carried by a post
        long long posts = 0;
        std::mutex sentMu;
        long long lastSent = 0;
        std::thread sender([&] {
            const std::int64_t t0 = nowNs();
            for (long long id = 1; id <= n; ++id) {
                sleepUntil(t0 + id * period);
                const std::int64_t t = bridge.send(id, 1);
                std::lock_guard lock(sentMu);
                sent[static_cast<std::size_t>(id)] = t;
                lastSent = id;
            }
        });
        const std::int64_t end = nowNs() + n * period + 2000000000LL;
        while (covered < n) {
            const auto x = nextArrival(end);
            if (!x) break;
            if (x->ch[7] != 1) continue;
            ++posts;
            const long long id = idOf(x->ch);
            std::lock_guard lock(sentMu);
            for (long long k = covered + 1; k <= id && k <= lastSent; ++k) {
                fader.us.push_back(static_cast<double>(x->at - sent[static_cast<std::size_t>(k)]) / 1000.0);
            }
            if (id > covered) covered = std::min(id, lastSent);
        }
        sender.join();
        fader.missing = n - covered;
        std::printf("{\"fader\":%s,\"posts\":%lld,\"hz\":%.1f}\n", fader.json().c_str(), posts, hz);
        return 0;
    }

    long long next = 1;  // the next change's number (0 was the first change)
    long long lastBridge = 0;
    while (next <= changes && nowNs() < budget) {
        // A heartbeat: the last values again. It shows where the uplink's tick falls.
        std::optional<std::int64_t> tick;
        const std::int64_t until = nowNs() + 2500000000LL;
        while (auto x = nextArrival(until)) {
            if (x->ch[7] == 1 && idOf(x->ch) == lastBridge) {
                tick = x->at;
                ++heartbeats;
                break;
            }
        }
        if (!tick) break;
        for (long long j = 1; j <= perPeriod && next <= changes; ++j, ++next) {
            sleepUntil(*tick + j * spacing);
            bridgeSent[static_cast<std::size_t>(next)] = bridge.send(next, 1);
            lastBridge = next;
            sleepUntil(*tick + j * spacing + spacing / 2);
            floorSent[static_cast<std::size_t>(next)] = floor.send(next, 2);
            // The arrivals of this pair (heartbeats are left for the next round).
            const std::int64_t waitUntil = nowNs() + spacing / 2;
            bool gotBridge = false, gotFloor = false;
            while (!(gotBridge && gotFloor)) {
                std::unique_lock lock(mu);
                auto it = std::find_if(arrivals.begin(), arrivals.end(), [&](const arrival& x) {
                    return idOf(x.ch) == next && (x.ch[7] == 1 || x.ch[7] == 2);
                });
                if (it != arrivals.end()) {
                    const arrival x = *it;
                    arrivals.erase(it);
                    lock.unlock();
                    if (x.ch[7] == 1) {
                        bridgeLat.us.push_back(static_cast<double>(x.at - bridgeSent[static_cast<std::size_t>(next)]) /
                                               1000.0);
                        gotBridge = true;
                    } else {
                        floorLat.us.push_back(static_cast<double>(x.at - floorSent[static_cast<std::size_t>(next)]) /
                                              1000.0);
                        gotFloor = true;
                    }
                    continue;
                }
                const std::int64_t left = waitUntil - nowNs();
                if (left <= 0) break;
                cv.wait_for(lock, std::chrono::nanoseconds(left));
            }
            if (!gotBridge) ++bridgeLat.missing;
            if (!gotFloor) ++floorLat.missing;
        }
        // What is left of this round (a late POST, heartbeats of the floor's kind) is dropped, but a
        // heartbeat that already came in stays for the next round.
        std::lock_guard lock(mu);
        std::erase_if(arrivals, [&](const arrival& x) { return !(x.ch[7] == 1 && idOf(x.ch) == lastBridge); });
    }
    std::printf("{\"bridge\":%s,\"floor\":%s,\"heartbeats\":%lld}\n", bridgeLat.json().c_str(), floorLat.json().c_str(),
                heartbeats);
    return 0;
}
