// The receive floor: the least a receiver can do with a socket opened as the bridge opens its own.
// Art-Net: 0.0.0.0:6454 without address reuse. sACN: 0.0.0.0:5568 with address reuse and the group
// 239.255.0.1 joined on loopback. A blocking read into one 1024-byte buffer and a count, nothing else.
// --rcvbuf BYTES asks for the receive buffer the bridge asks for (4 MB; without it the system's
// default); --batch N reads up to N datagrams per call with recvmmsg, to show what a change of the
// receive loop would buy.
// The count is read through standard input and output: each line read is answered with a line
// {"total":N}, so the receive loop itself carries no extra work.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common.h"

using namespace bench;

int main(int argc, char** argv) {
    const args a(argc, argv);
    const bool sacn = a.str("proto", "artnet") == "sacn";
    pinCpu(static_cast<int>(a.num("cpu", -1)));

    const int fd = udpSocket();
    if (sacn) {
        const int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) die("SO_REUSEADDR");
        bindTo(fd, ipv4("0.0.0.0", 5568));
        ip_mreq m{};
        m.imr_multiaddr.s_addr = htonl(0xEFFF0001);  // 239.255.0.1
        m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) die("IP_ADD_MEMBERSHIP");
    } else {
        bindTo(fd, ipv4("0.0.0.0", 6454));
    }

    static std::atomic<long long> count{0};
    std::thread([] {
        char line[256];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            std::printf("{\"total\":%lld}\n", count.load(std::memory_order_relaxed));
            std::fflush(stdout);
        }
        std::exit(0);  // standard input closed: the run is over
    }).detach();

    if (a.has("rcvbuf")) {
        const int bytes = static_cast<int>(a.num("rcvbuf"));
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) die("SO_RCVBUF");
    }
    const std::size_t batch = static_cast<std::size_t>(std::clamp(a.num("batch", 1), 1LL, 256LL));
    if (batch > 1) {
        std::vector<std::array<std::uint8_t, 1024>> bufs(batch);
        std::vector<iovec> iov(batch);
        std::vector<mmsghdr> msgs(batch);
        for (std::size_t i = 0; i < batch; ++i) {
            iov[i] = {bufs[i].data(), bufs[i].size()};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        for (;;) {
            // Blocks for the first datagram, then takes what else is already queued.
            const int n = recvmmsg(fd, msgs.data(), static_cast<unsigned>(batch), MSG_WAITFORONE, nullptr);
            if (n <= 0) continue;
            count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        }
    }
    std::array<std::uint8_t, 1024> buf;
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0) continue;
        // One writer: a plain store, no locked instruction.
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}
