// What the benchmark programs share: the clock, CPU pinning, a flat argument reader, the two DMX
// datagrams a desk sends and a few loopback socket helpers. Linux only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: every program of a run reads the same clock, so stamps taken in
// two processes can be subtracted.
inline std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), errno ? std::strerror(errno) : "failed");
    std::exit(2);
}

// Pins the calling thread; a negative cpu leaves it where the scheduler puts it.
inline void pinCpu(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) die("sched_setaffinity");
}

// "--name value" pairs; a name without a value (followed by another --name or nothing) reads "1".
struct args {
    std::map<std::string, std::string> kv;
    args(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            std::string k = argv[i];
            if (k.rfind("--", 0) != 0) {
                std::fprintf(stderr, "unexpected argument %s\n", argv[i]);
                std::exit(2);
            }
            k = k.substr(2);
            if (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0) {
                kv[k] = argv[++i];
            } else {
                kv[k] = "1";
            }
        }
    }
    std::string str(const std::string& k, const std::string& def = "") const {
        auto it = kv.find(k);
        return it == kv.end() ? def : it->second;
    }
    long long num(const std::string& k, long long def = 0) const {
        auto it = kv.find(k);
        return it == kv.end() ? def : std::stoll(it->second);
    }
    double real(const std::string& k, double def = 0) const {
        auto it = kv.find(k);
        return it == kv.end() ? def : std::stod(it->second);
    }
    bool has(const std::string& k) const { return kv.count(k) != 0; }
};

inline sockaddr_in ipv4(const std::string& ip, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) die("bad address " + ip);
    return a;
}

inline int udpSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) die("socket");
    return fd;
}

inline void bindTo(int fd, const sockaddr_in& a) {
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) die("bind");
}

inline int tcpConnect(const sockaddr_in& a) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) die("socket");
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline int tcpListen(const sockaddr_in& a) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) die("socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bindTo(fd, a);
    if (listen(fd, 128) != 0) die("listen");
    return fd;
}

inline bool writeAll(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// ---- the two datagrams ------------------------------------------------------------------------

enum class proto { artnet, sacn };

inline constexpr std::size_t slotCount = 512;
inline constexpr std::size_t artSlotsAt = 18;
inline constexpr std::size_t sacnSlotsAt = 126;
inline constexpr std::size_t artSize = artSlotsAt + slotCount;    // 530
inline constexpr std::size_t sacnSize = sacnSlotsAt + slotCount;  // 638

inline std::size_t datagramSize(proto p) { return p == proto::artnet ? artSize : sacnSize; }
inline std::size_t slotsAt(proto p) { return p == proto::artnet ? artSlotsAt : sacnSlotsAt; }

// An ArtDmx of 512 slots, all 0, universe 0.
inline void buildArtDmx(std::uint8_t* d) {
    std::memset(d, 0, artSize);
    std::memcpy(d, "Art-Net", 8);  // ID with its terminating 0
    d[8] = 0x00;                   // OpCode 0x5000, low byte first
    d[9] = 0x50;
    d[10] = 0;  // protocol version 14, high byte first
    d[11] = 14;
    d[16] = slotCount >> 8;  // Length, high byte first
    d[17] = slotCount & 0xFF;
}

// An E1.31 data packet of 512 slots, all 0, universe 0, priority 100.
inline void buildE131(std::uint8_t* d) {
    static constexpr std::array<std::uint8_t, 12> acnId{0x41, 0x53, 0x43, 0x2D, 0x45, 0x31,
                                                        0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
    std::memset(d, 0, sacnSize);
    auto put16 = [&](std::size_t at, unsigned v) {
        d[at] = static_cast<std::uint8_t>(v >> 8);
        d[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(0, 0x0010);  // root layer: preamble size
    put16(2, 0);       // postamble size
    std::memcpy(d + 4, acnId.data(), acnId.size());
    put16(16, 0x7000 | (sacnSize - 16));  // flags and length
    d[21] = 0x04;                         // vector VECTOR_ROOT_E131_DATA (4 bytes, 18-21)
    for (int i = 0; i < 16; ++i) d[22 + i] = static_cast<std::uint8_t>(0xB0 + i);  // CID
    put16(38, 0x7000 | (sacnSize - 38));  // framing layer: flags and length
    d[43] = 0x02;                         // vector VECTOR_E131_DATA_PACKET (40-43)
    std::memcpy(d + 44, "pont bench", 10);  // source name, 64 bytes at 44
    d[108] = 100;                           // priority
    // 109-110 synchronization address 0, 111 sequence, 112 options 0, 113-114 universe
    put16(115, 0x7000 | (sacnSize - 115));  // DMP layer: flags and length
    d[117] = 0x02;                          // vector VECTOR_DMP_SET_PROPERTY
    d[118] = 0xA1;                          // address and data type
    put16(119, 0);                          // first property address
    put16(121, 1);                          // address increment
    put16(123, slotCount + 1);              // property value count: start code + slots
    d[125] = 0;                             // start code: level data
}

inline void buildDatagram(proto p, std::uint8_t* d) {
    if (p == proto::artnet) {
        buildArtDmx(d);
    } else {
        buildE131(d);
    }
}

// Universe and sequence number in place.
inline void setUniverse(proto p, std::uint8_t* d, unsigned universe) {
    if (p == proto::artnet) {
        d[14] = static_cast<std::uint8_t>(universe & 0xFF);  // SubUni
        d[15] = static_cast<std::uint8_t>(universe >> 8);    // Net
    } else {
        d[113] = static_cast<std::uint8_t>(universe >> 8);
        d[114] = static_cast<std::uint8_t>(universe & 0xFF);
    }
}

inline void setSequence(proto p, std::uint8_t* d, std::uint8_t seq) {
    // Art-Net's 0 means "no sequencing"; E1.31 counts through 0.
    if (p == proto::artnet) {
        d[12] = seq == 0 ? 1 : seq;
    } else {
        d[111] = seq;
    }
}

}  // namespace bench
