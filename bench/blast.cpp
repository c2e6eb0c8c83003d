// A big desk on loopback: 512-slot ArtDmx or E1.31 datagrams through sendmmsg, most of them for other
// universes and one in `every` for the configured one, whose first slots at `address` change with
// each of its datagrams (so every one of them is a new frame). Paced to `rate` datagrams per second
// in total (0: as fast as it goes), in batches, from `threads` sockets on the CPUs listed in `cpus`;
// stops after `count` datagrams or `max-ms`, whichever comes first. Each universe is sent by one
// thread only, so its sequence numbers stay in order: the configured universe by the first thread,
// and the others split between the threads. With `sources` N (E1.31 only), the configured
// universe's datagrams come from N desks in turn (their CIDs differ in the last byte) at one
// priority, which the bridge merges; they share one run of sequence numbers, so each desk's own
// numbers only move forward.
// Prints one JSON line: {"sent":N,"cfg":n,"ns":elapsed,"rate":achieved,"last":last counter value}.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "common.h"

using namespace bench;

namespace {

struct plan {
    proto p;
    sockaddr_in to;
    std::string from;
    double rate;  // this thread's share, datagrams per second
    long long count;
    std::int64_t deadline;
    unsigned universe;
    unsigned firstOther, others;
    long long every;  // 0: this thread sends no datagram of the configured universe
    long long sources;
    std::size_t batch;
    std::size_t address;
    long long base;
    std::uint8_t seq0;
    int cpu;
};

struct tally {
    long long sent = 0, cfg = 0, last = 0;
};

tally run(const plan& pl) {
    pinCpu(pl.cpu);
    const int fd = udpSocket();
    if (!pl.from.empty()) bindTo(fd, ipv4(pl.from, 0));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&pl.to), sizeof pl.to) != 0) die("connect");

    const std::size_t size = datagramSize(pl.p);
    std::vector<std::uint8_t> bufs(size * pl.batch);
    std::vector<iovec> iov(pl.batch);
    std::vector<mmsghdr> msgs(pl.batch);
    for (std::size_t i = 0; i < pl.batch; ++i) {
        std::uint8_t* d = bufs.data() + i * size;
        buildDatagram(pl.p, d);
        for (std::size_t s = 0; s < slotCount; ++s) d[slotsAt(pl.p) + s] = static_cast<std::uint8_t>(s);
        iov[i] = {d, size};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    // A run goes on from the previous one's sequence (--seq0), as one sender's stream would.
    std::vector<std::uint8_t> seq(65536, pl.seq0);

    tally t;
    long long pos = 0, value = pl.base;
    std::int64_t t0 = nowNs();
    long long paced = 0;  // datagrams sent since t0
    const double nsPer = pl.rate > 0 ? 1e9 / pl.rate : 0;
    while (t.sent < pl.count) {
        const std::int64_t now = nowNs();
        if (now > pl.deadline) break;
        if (pl.rate > 0) {
            const auto due = t0 + static_cast<std::int64_t>(static_cast<double>(paced) * nsPer);
            // A sender held up for a while does not catch up in one burst (that would overrun a
            // receiver that is keeping up): the schedule starts again from now, and the achieved
            // rate shows the shortfall.
            if (now - due > 1000000) {
                t0 = now;
                paced = 0;
            }
            if (due > now) {
                if (due - now > 200000) {
                    const timespec ts{0, static_cast<long>(due - now - 100000)};
                    nanosleep(&ts, nullptr);
                }
                continue;
            }
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<long long>(static_cast<long long>(pl.batch), pl.count - t.sent));
        const long long first = pos;
        const long long firstValue = value;
        for (std::size_t i = 0; i < n; ++i, ++pos) {
            std::uint8_t* d = bufs.data() + i * size;
            const bool mine = pl.every > 0 && pos % pl.every == 0;
            const unsigned u = mine ? pl.universe : pl.firstOther + static_cast<unsigned>(pos % pl.others);
            setUniverse(pl.p, d, u);
            setSequence(pl.p, d, ++seq[u & 0xFFFF]);
            // E1.31's CID (bytes 22-37): its last byte names the desk.
            if (pl.p == proto::sacn) d[37] = static_cast<std::uint8_t>(mine ? (pos / pl.every) % pl.sources : 0);
            std::uint8_t* s = d + slotsAt(pl.p) + pl.address - 1;
            if (mine) {
                // The low bytes of a counter; the eighth slot is never 0, so no frame is all zeros.
                s[0] = static_cast<std::uint8_t>(value);
                s[1] = static_cast<std::uint8_t>(value >> 8);
                s[2] = static_cast<std::uint8_t>(value >> 16);
                s[7] = 1;
                ++value;
            } else {
                s[0] = s[1] = s[2] = s[7] = 0;
            }
        }
        const int r = sendmmsg(fd, msgs.data(), static_cast<unsigned>(n), 0);
        const int out = r < 0 ? 0 : r;
        if (r < 0 && !(errno == EINTR || errno == ENOBUFS || errno == EAGAIN || errno == ECONNREFUSED)) {
            die("sendmmsg");  // anything but a refused port (the ICMP answer to an earlier datagram) or a full queue
        }
        // What did not go out is built again, with the same numbers, for the next batch.
        for (long long i = first + out; i < pos; ++i) {
            const bool mine = pl.every > 0 && i % pl.every == 0;
            const unsigned u = mine ? pl.universe : pl.firstOther + static_cast<unsigned>(i % pl.others);
            --seq[u & 0xFFFF];
        }
        pos = first;
        value = firstValue;
        for (int i = 0; i < out; ++i, ++pos) {
            if (pl.every > 0 && pos % pl.every == 0) {
                ++t.cfg;
                t.last = value++;
            }
        }
        t.sent += out;
        paced += out;
    }
    close(fd);
    return t;
}

std::vector<int> cpuList(const std::string& s) {
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) out.push_back(std::stoi(item));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const args a(argc, argv);
    plan base{};
    base.p = a.str("proto", "artnet") == "sacn" ? proto::sacn : proto::artnet;
    base.to = ipv4(a.str("to", "127.0.0.1"),
                   static_cast<unsigned short>(a.num("port", base.p == proto::artnet ? 6454 : 5568)));
    base.from = a.str("from");
    const double rate = a.real("rate", 0);
    const long long count = a.num("count", 100000);
    base.deadline = nowNs() + a.num("max-ms", 10000) * 1000000LL;
    base.universe = static_cast<unsigned>(a.num("universe", 1));
    const unsigned others = static_cast<unsigned>(std::max(1LL, a.num("others", 63)));
    const long long every = std::max(1LL, a.num("every", 16));
    base.batch = static_cast<std::size_t>(std::clamp(a.num("batch", 32), 1LL, 1024LL));
    base.address = static_cast<std::size_t>(std::clamp(a.num("address", 1), 1LL, 505LL));
    base.base = a.num("base", 1);
    base.seq0 = static_cast<std::uint8_t>(a.num("seq0", 0));
    base.sources = std::clamp(a.num("sources", 1), 1LL, 16LL);
    std::vector<int> cpus = cpuList(a.str("cpus", "-1"));
    const int threads = static_cast<int>(std::clamp(a.num("threads", 1), 1LL, 16LL));
    while (static_cast<int>(cpus.size()) < threads) cpus.push_back(-1);

    std::vector<tally> tallies(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    const std::int64_t t0 = nowNs();
    for (int i = 0; i < threads; ++i) {
        plan pl = base;
        pl.rate = rate / threads;
        pl.count = count / threads + (i < count % threads ? 1 : 0);
        // The configured universe's share of the whole stream stays 1 in `every`.
        pl.every = i == 0 ? std::max(1LL, every / threads) : 0;
        const unsigned share = std::max(1u, others / static_cast<unsigned>(threads));
        pl.firstOther = base.universe + 1 + share * static_cast<unsigned>(i);
        pl.others = share;
        pl.cpu = cpus[static_cast<std::size_t>(i)];
        pool.emplace_back([pl, &tallies, i] { tallies[static_cast<std::size_t>(i)] = run(pl); });
    }
    for (auto& th : pool) th.join();
    const std::int64_t ns = nowNs() - t0;
    tally all;
    for (const tally& t : tallies) {
        all.sent += t.sent;
        all.cfg += t.cfg;
    }
    all.last = tallies[0].last;
    std::printf("{\"sent\":%lld,\"cfg\":%lld,\"ns\":%lld,\"rate\":%.0f,\"last\":%lld}\n", all.sent, all.cfg,
                static_cast<long long>(ns),
                ns > 0 ? static_cast<double>(all.sent) * 1e9 / static_cast<double>(ns) : 0.0, all.last);
    return 0;
}
