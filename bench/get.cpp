// A panel client for the memory figure: --requests GETs of --path on 127.0.0.1:--port, on kept-alive
// connections, a new connection every --fresh-every requests. Prints one JSON line:
// {"ok":answers with status 200,"failed":n,"ns":elapsed}.
#include <sys/socket.h>

#include <string>

#include "common.h"

using namespace bench;

namespace {

// One answer: the status code, and the body skipped by its Content-Length. -1 when the connection
// failed.
int readAnswer(int fd, std::string& buf) {
    char chunk[16384];
    for (;;) {
        const auto end = buf.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t len = 0;
            std::string head = buf.substr(0, end);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto k = head.find("\r\ncontent-length:");
            if (k != std::string::npos) len = std::strtoull(head.c_str() + k + 17, nullptr, 10);
            if (buf.size() >= end + 4 + len) {
                const int status = buf.size() > 12 ? std::atoi(buf.c_str() + 9) : 0;
                buf.erase(0, end + 4 + len);
                return status;
            }
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return -1;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const args a(argc, argv);
    const unsigned short port = static_cast<unsigned short>(a.num("port", 6460));
    const long long requests = a.num("requests", 10000);
    const long long freshEvery = std::max(1LL, a.num("fresh-every", 10));
    const std::string req =
        "GET " + a.str("path", "/api/state") + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    const sockaddr_in to = ipv4("127.0.0.1", port);
    long long ok = 0, failed = 0;
    int fd = -1;
    std::string buf;
    const std::int64_t t0 = nowNs();
    for (long long i = 0; i < requests; ++i) {
        if (fd >= 0 && i % freshEvery == 0) {
            close(fd);
            fd = -1;
        }
        if (fd < 0) {
            fd = tcpConnect(to);
            buf.clear();
            if (fd < 0) {
                ++failed;
                continue;
            }
        }
        const int status = writeAll(fd, req) ? readAnswer(fd, buf) : -1;
        if (status == 200) {
            ++ok;
        } else {
            ++failed;
        }
        if (status < 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) close(fd);
    std::printf("{\"ok\":%lld,\"failed\":%lld,\"ns\":%lld}\n", ok, failed, static_cast<long long>(nowNs() - t0));
    return 0;
}
