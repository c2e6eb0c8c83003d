// Floods the bridge's two DMX ports on one host with a seeded mix of datagrams, paced to a rate,
// for a given time, then stops by itself:
//   flood [--to 127.0.0.1] [--rate 100000] [--ms 10000] [--seed 1] [--universe 0] [--batch 64]
// The mix, per datagram: ArtDmx to 6454 and E1.31 data to 5568 that the receivers accept (random
// universes, the given one among them, random lengths, declared lengths that lie), packets with a
// good header and one wrong byte, ArtPoll, plain random bytes of random lengths to both ports, and
// now and then one larger than any receive buffer.
// Prints one JSON line: {"seed":S,"sent":N,"artdmx":a,"e131":e,"ms":elapsed,"rate":achieved}, where
// artdmx and e131 count the datagrams sent that the receivers' rules accept.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/lib/dmx_packets.h"

namespace {

using namespace dmxPackets;

using clockType = std::chrono::steady_clock;

// splitmix64: small, fast and the same sequence for the same seed everywhere.
struct prng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= value < n
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
};

constexpr std::size_t biggest = 65507;  // the largest UDP payload over IPv4

struct options {
    std::string to = "127.0.0.1";
    double rate = 100000;
    long long ms = 10000;
    std::uint64_t seed = 1;
    unsigned universe = 0;
    std::size_t batch = 64;
};

[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "flood: %s\n", what);
    std::exit(2);
}

options readOptions(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) usage("every option takes a value");
        const char* value = argv[++i];
        if (name == "--to") o.to = value;
        else if (name == "--rate") o.rate = std::strtod(value, nullptr);
        else if (name == "--ms") o.ms = std::strtoll(value, nullptr, 10);
        else if (name == "--seed") o.seed = std::strtoull(value, nullptr, 10);
        else if (name == "--universe") o.universe = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (name == "--batch") o.batch = std::clamp<std::size_t>(std::strtoull(value, nullptr, 10), 1, 1024);
        else usage("unknown option");
    }
    if (o.rate <= 0 || o.ms <= 0 || o.ms > 600000) usage("rate must be positive, ms within 1..600000");
    return o;
}

enum class kind { artdmx, e131, other };

struct tally {
    long long sent = 0, artdmx = 0, e131 = 0;
};

// Builds one datagram of the mix into d (room for `biggest` bytes); returns its length, its port
// and whether a receiver's rules accept it.
struct built {
    std::size_t size;
    unsigned short port;
    kind k;
};

built buildOne(prng& r, std::uint8_t* d, unsigned universe, const std::vector<std::uint8_t>& noise) {
    auto fill = [&](std::size_t from, std::size_t to) {
        // Random bytes from a pool made once: fresh noise for every byte would cost more than sending.
        if (to <= from) return;
        const std::size_t at = r.below(noise.size() - (to - from));
        std::memcpy(d + from, noise.data() + at, to - from);
    };
    // Universes: the configured one a quarter of the time, else anything in 16 bits.
    auto pickUniverse = [&] { return r.below(4) == 0 ? universe : static_cast<unsigned>(r.below(65536)); };
    const std::size_t roll = r.below(1000);
    if (roll < 300) {  // ArtDmx that the receiver accepts
        const std::size_t declared = r.below(700);
        // What arrives: usually the declared data, sometimes less or more.
        std::size_t size = 18 + declared;
        if (r.below(4) == 0) size = 18 + r.below(declared + 300);
        fill(0, size);
        writeArtDmx(d, {.universe = pickUniverse(), .length = declared});
        fill(10, artDmxUniverseAt);  // protocol version, sequence and physical: not examined
        return {size, 6454, kind::artdmx};
    }
    if (roll < 600) {  // E1.31 data that the receiver accepts: identifier, vectors and start code count
        const std::size_t size = 126 + r.below(r.below(8) == 0 ? 898 : 513);
        fill(0, size);
        writeE131(d, {.universe = pickUniverse(), .slots = size - e131HeaderSize});
        // CID, name, priority, options and the lower layers' lengths: not examined; the root and
        // framing vectors say E1.31 data (4 and 2).
        fill(e131RootLengthAt + 2, e131UniverseAt);
        fill(e131UniverseAt + 2, e131StartCodeAt);
        std::memcpy(d + 18, "\x00\x00\x00\x04", 4);
        std::memcpy(d + 40, "\x00\x00\x00\x02", 4);
        return {size, 5568, kind::e131};
    }
    if (roll < 700) {  // a good header but for one byte, or too short by one
        const bool art = r.below(2) == 0;
        std::size_t size = art ? 18 + r.below(513) : 126 + r.below(513);
        fill(0, size);
        if (art) {
            writeArtDmx(d, {});
            fill(10, artDmxHeaderSize);  // only the ID and the OpCode are kept
        } else {
            std::memcpy(d + e131AcnIdAt, acnPacketId.data(), acnPacketId.size());
            d[e131StartCodeAt] = 0;
        }
        const std::size_t spoilt = art ? r.below(10) : 4 + r.below(13);  // an ID, OpCode or start-code byte
        if (r.below(3) == 0) {
            size = (art ? 18 : 126) - 1 - r.below(art ? 18 : 126);
        } else {
            d[spoilt == 16 ? 125 : spoilt] ^= static_cast<std::uint8_t>(1 + r.below(255));
            if (art && spoilt == 7) d[9] ^= 0x01;  // the terminator is not examined: spoil the OpCode too
        }
        return {size, static_cast<unsigned short>(art ? 6454 : 5568), kind::other};
    }
    if (roll < 710) {  // ArtPoll: asks every node to answer
        fill(0, 14);
        std::memcpy(d, "Art-Net", 8);
        d[8] = 0x00;  // OpCode 0x2000, low byte first
        d[9] = 0x20;
        d[10] = 0;  // protocol version 14
        d[11] = 14;
        return {14, 6454, kind::other};
    }
    // Random bytes of a random length, now and then larger than any receive buffer.
    const std::size_t size = r.below(100) == 0 ? 1025 + r.below(8192) : r.below(1500);
    fill(0, size);
    return {size, static_cast<unsigned short>(r.below(2) == 0 ? 6454 : 5568), kind::other};
}

}  // namespace

int main(int argc, char** argv) {
    const options o = readOptions(argc, argv);
    prng r{o.seed};
    std::vector<std::uint8_t> noise(1 << 20);
    for (auto& b : noise) b = r.byte();

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) usage("no socket");
    sockaddr_in art{}, sacn{};
    art.sin_family = sacn.sin_family = AF_INET;
    if (inet_pton(AF_INET, o.to.c_str(), &art.sin_addr) != 1) usage("--to is not an IPv4 address");
    sacn.sin_addr = art.sin_addr;
    art.sin_port = htons(6454);
    sacn.sin_port = htons(5568);

    std::vector<std::uint8_t> bufs(o.batch * biggest);
    std::vector<iovec> iov(o.batch);
    std::vector<mmsghdr> msgs(o.batch);
    std::vector<kind> kinds(o.batch);

    tally t;
    long long scheduled = 0;  // datagrams built, sent or not: the pace counts these
    const auto start = clockType::now();
    const auto end = start + std::chrono::milliseconds(o.ms);
    const double perNs = o.rate / 1e9;
    for (;;) {
        const auto now = clockType::now();
        if (now >= end) break;
        // Paced against the start: a batch goes out when the schedule has room for it.
        const double due =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count()) * perNs;
        if (static_cast<double>(scheduled + static_cast<long long>(o.batch)) > due) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        for (std::size_t i = 0; i < o.batch; ++i) {
            std::uint8_t* d = bufs.data() + i * biggest;
            const built b = buildOne(r, d, o.universe, noise);
            kinds[i] = b.k;
            iov[i] = {d, b.size};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = b.port == 6454 ? &art : &sacn;
            msgs[i].msg_hdr.msg_namelen = sizeof art;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        // A datagram that does not go out (a full queue) is not sent again: the mix goes on.
        std::size_t done = 0;
        while (done < o.batch) {
            const int n = sendmmsg(fd, msgs.data() + done, static_cast<unsigned>(o.batch - done), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == ENOBUFS || errno == EAGAIN || errno == ECONNREFUSED) break;
                usage(std::strerror(errno));
            }
            for (std::size_t i = done; i < done + static_cast<std::size_t>(n); ++i) {
                if (kinds[i] == kind::artdmx) ++t.artdmx;
                if (kinds[i] == kind::e131) ++t.e131;
            }
            done += static_cast<std::size_t>(n);
        }
        scheduled += static_cast<long long>(o.batch);
        t.sent += static_cast<long long>(done);
        if (done < o.batch) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
    const double ms = std::chrono::duration<double, std::milli>(clockType::now() - start).count();
    std::printf("{\"seed\":%llu,\"sent\":%lld,\"artdmx\":%lld,\"e131\":%lld,\"ms\":%.0f,\"rate\":%.0f}\n",
                static_cast<unsigned long long>(o.seed), t.sent, t.artdmx, t.e131, ms,
                ms > 0 ? static_cast<double>(t.sent) * 1000.0 / ms : 0.0);
    return 0;
}
