// The latency floor's second program: what any bridge must do at the least. A blocking read of one
// ArtDmx on UDP (--listen PORT), its eight slots from address 1 put into the uplink's JSON body, and
// one HTTP/1.1 POST of it on a kept-alive connection to the show server (--show host:port), whose
// answer is read before the next datagram.
#include <sys/socket.h>

#include <string>

#include "common.h"

using namespace bench;

namespace {

int connectShow(const sockaddr_in& show) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = tcpConnect(show);
        if (fd >= 0) return fd;
        const timespec ts{0, 20000000};
        nanosleep(&ts, nullptr);
    }
    die("connect to the show server");
}

// Reads one answer: headers, then Content-Length bytes.
bool readAnswer(int fd, std::string& buf) {
    char chunk[4096];
    for (;;) {
        const auto end = buf.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t len = 0;
            const auto k = buf.find("Content-Length:");
            if (k != std::string::npos && k < end) len = std::strtoull(buf.c_str() + k + 15, nullptr, 10);
            if (buf.size() >= end + 4 + len) {
                buf.erase(0, end + 4 + len);
                return true;
            }
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const args a(argc, argv);
    pinCpu(static_cast<int>(a.num("cpu", -1)));
    const int udp = udpSocket();
    bindTo(udp, ipv4("0.0.0.0", static_cast<unsigned short>(a.num("listen", 16454))));
    const std::string show = a.str("show", "127.0.0.1:18080");
    const auto colon = show.rfind(':');
    const sockaddr_in to = ipv4(show.substr(0, colon), static_cast<unsigned short>(std::stoi(show.substr(colon + 1))));
    int fd = connectShow(to);

    std::array<std::uint8_t, 1024> d;
    std::string answer;
    for (;;) {
        const ssize_t n = recv(udp, d.data(), d.size(), 0);
        if (n < static_cast<ssize_t>(artSlotsAt + 8)) continue;
        std::string body = "{\"ch\":[";
        for (std::size_t i = 0; i < 8; ++i) {
            if (i) body += ',';
            body += std::to_string(d[artSlotsAt + i]);
        }
        body += "],\"key\":\"floor\"}";
        const std::string req = "POST /api/v1/public/light/bridge/frame HTTP/1.1\r\nHost: " + show +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
        if (!writeAll(fd, req) || !readAnswer(fd, answer)) {
            close(fd);
            answer.clear();
            fd = connectShow(to);
        }
    }
}
