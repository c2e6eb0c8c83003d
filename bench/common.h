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

#include "tests/lib/dmx_packets.h"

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
inline constexpr std::size_t artSlotsAt = dmxPackets::artDmxHeaderSize;
inline constexpr std::size_t sacnSlotsAt = dmxPackets::e131HeaderSize;
inline constexpr std::size_t artSize = artSlotsAt + slotCount;    // 530
inline constexpr std::size_t sacnSize = sacnSlotsAt + slotCount;  // 638

inline std::size_t datagramSize(proto p) { return p == proto::artnet ? artSize : sacnSize; }
inline std::size_t slotsAt(proto p) { return p == proto::artnet ? artSlotsAt : sacnSlotsAt; }

// An ArtDmx of 512 slots, all 0, universe 0.
inline void buildArtDmx(std::uint8_t* d) {
    std::memset(d, 0, artSize);
    dmxPackets::writeArtDmx(d, {.universe = 0, .length = slotCount});
}

// An E1.31 data packet of 512 slots, all 0, universe 0, priority 100.
inline void buildE131(std::uint8_t* d) {
    std::memset(d, 0, sacnSize);
    dmxPackets::writeE131(d, {.universe = 0, .slots = slotCount, .source = "pont bench"});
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
        dmxPackets::setArtDmxUniverse(d, universe);
    } else {
        dmxPackets::setE131Universe(d, universe);
    }
}

inline void setSequence(proto p, std::uint8_t* d, std::uint8_t seq) {
    // Art-Net's 0 means "no sequencing"; E1.31 counts through 0.
    if (p == proto::artnet) {
        d[dmxPackets::artDmxSequenceAt] = seq == 0 ? 1 : seq;
    } else {
        d[dmxPackets::e131SequenceAt] = seq;
    }
}

}  // namespace bench
