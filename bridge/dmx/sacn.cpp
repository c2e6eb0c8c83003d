#include "dmx/sacn.h"

#include <algorithm>
#include <array>
#include <memory>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mutex>

#include "dmx/datagram.h"
#include "dmx/discovery.h"
#include "dmx/ifwatch.h"
#include "common/netif.h"
#include "dmx/receive.h"
#include "dmx/udp.h"
#include "state/interfaces.h"
#include "state/state.h"

namespace {

namespace ip = boost::asio::ip;

// A second membership of the same group on the same interface (an interface listed with two
// addresses, or one that the system's choice already covered) is refused as "address in use"
// (EADDRINUSE, WSAEADDRINUSE 10048); the socket is a member all the same.
bool joinedOrMember(const boost::system::error_code& ec) { return !ec || ec == boost::asio::error::address_in_use; }

// The IPv4 addresses of the interfaces that are up and can take part in multicast, loopback
// included, of the chosen network only when there is one (scope, as the listing resolved it).
// Linux leaves the MULTICAST flag off on lo, yet a group joined there is what receives a sender on
// this same computer whose route for 224/4 goes through lo. When the platform lists none (or cannot
// list them), the one entry 0.0.0.0 stands for the interface that the system chooses; never for a
// chosen network, which is joined on its own interface or not at all.
std::vector<ip::address_v4> multicastInterfaces() {
    std::vector<ip::address_v4> out;
    listenScope scope;
    // Listed now (the watch's own cadence), and kept for the panel's address list.
    const std::vector<ifaceAddress> listing = listedInterfaces(std::chrono::milliseconds(0));
    {
        std::lock_guard lock(state.mu);
        scope = state.listening;
    }
    for (const ifaceAddress& a : listing) {
        if (a.length != 4 || !a.up || !(a.multicast || a.loopback)) continue;
        if (!scope.all && a.index != scope.index) continue;
        if (std::find(out.begin(), out.end(), a.v4()) == out.end()) out.push_back(a.v4());
    }
    if (out.empty() && scope.all) out.push_back(ip::address_v4::any());
    return out;
}

// Bound to 0.0.0.0:5568 with address reuse, so that other sACN receivers on this computer can listen
// too; it also takes datagrams sent straight to this computer.
boost::system::error_code openMulticast(ip::udp::socket& sock) {
    boost::system::error_code ec;
    sock.open(ip::udp::v4(), ec);
    if (ec) return ec;
    sock.set_option(ip::udp::socket::reuse_address(true), ec);
    if (!ec) sock.bind({ip::address_v4::any(), sacnPort}, ec);
    if (ec) {
        sock.close();
        return ec;
    }
    // Loopback stays on (the default of both platforms, set here on purpose). On Windows this option
    // decides whether this socket receives multicast sent from this same computer, such as a software
    // desk on the operator's laptop; on POSIX it only concerns sending, which this socket never does.
    // Where it cannot be set the default stands, so a failure changes nothing.
    boost::system::error_code ignored;
    sock.set_option(ip::multicast::enable_loopback(true), ignored);
    return {};
}

// A datagram that is not DMX data: a universe discovery page is kept under its source, a malformed
// one dropped and counted.
void readOffer(std::span<const std::uint8_t> d, const ip::udp::endpoint& from) {
    universeOffer offer;
    const discoveryError e = parseE131Discovery(d, offer);
    if (e == discoveryError::notDiscovery) return;
    if (from.address().is_v4()) offer.sender = from.address().to_v4().to_uint();
    const instant at = now();
    std::lock_guard lock(state.mu);
    if (e != discoveryError::none) {
        ++state.discovery.malformed;
        return;
    }
    recordOffer(state.discovery, offer, at);
}

// The two settings the memberships follow.
struct followedSettings {
    std::int64_t universe = 0;
    networkChoice network;
};
followedSettings followed() {
    std::lock_guard lock(state.mu);
    return {state.cfg.Universe, state.cfg.Network};
}

// The memberships of one group: the socket is a member of group on each address of joined.
struct groupMembership {
    ip::address_v4 group;                // once joined anywhere
    std::vector<ip::address_v4> joined;  // addresses of the interfaces where group is joined
};

// The receiver on one thread: reads and the membership checks take turns in one io_context, so the
// socket is never used from two threads, and it is never replaced: a change of universe or of the
// interfaces only leaves and joins groups on it.
struct sacnReceiver {
    boost::asio::io_context& io;
    ip::udp::socket sock;
    boost::asio::steady_timer timer;
    bool multicast = false;                  // bound with address reuse, so groups can be joined
    groupMembership universeGroup;           // the group of the configured universe
    groupMembership discoveryGroup;          // universe discovery's, joined beside it
    std::vector<ip::address_v4> interfaces;  // the last listing
    networkChoice network;                   // the choice that listing followed
    instant listed = never;
    std::shared_ptr<interfaceWatch> watch;  // null where the interfaces are listed on the timer
    bool watched = false;                   // the watch tells of every change
    bool joinRefused = false;               // at the last listing: tried again on the timer
    bool ticking = false;
    std::unique_ptr<receiveBlock> block = std::make_unique_for_overwrite<receiveBlock>();  // for the whole run
    const otherDatagram offers = readOffer;  // made once: nothing is allocated per read

    explicit sacnReceiver(boost::asio::io_context& c) : io(c), sock(c), timer(c) {}

    void apply(groupMembership& m, ip::address_v4 wanted) {
        const membershipPlan plan = planMembership(m.joined, m.group, interfaces, wanted);
        boost::system::error_code ec;
        for (const ip::address_v4& iface : plan.leave) {
            // An interface that went has taken its membership along: the refusal changes nothing.
            sock.set_option(ip::multicast::leave_group(m.group, iface), ec);
            m.joined.erase(std::remove(m.joined.begin(), m.joined.end(), iface), m.joined.end());
        }
        m.group = wanted;
        for (const ip::address_v4& iface : plan.join) {
            sock.set_option(ip::multicast::join_group(m.group, iface), ec);
            // A refused join (no route yet, the system's limit of memberships) is tried again at the
            // next listing.
            if (!joinedOrMember(ec)) {
                joinRefused = true;
            } else if (std::find(m.joined.begin(), m.joined.end(), iface) == m.joined.end()) {
                m.joined.push_back(iface);
            }
        }
    }

    // Brings the memberships in line with the configured universe and the interfaces; cheap when
    // neither changed (one read of the setting). The interfaces are listed again when they changed
    // (`listAgain`: the watch or the timer says so), and without a watch at most every
    // interfaceCheckEvery. Each listing sets the timer for the next one where it is wanted (tick).
    void follow(bool listAgain = false) {
        const followedSettings settings = followed();
        const instant at = now();
        const ip::address_v4 wanted(sacnGroupAddress(sacnGroupUniverse(settings.universe)));
        const bool changed = wanted != universeGroup.group || settings.network != network;
        if (!changed && !listAgain && listed != never && (watched || at - listed < interfaceCheckEvery)) return;
        network = settings.network;
        interfaces = multicastInterfaces();
        listed = at;
        joinRefused = false;
        apply(universeGroup, wanted);
        apply(discoveryGroup, ip::address_v4(sacnGroupAddress(discoveryUniverse)));
        tick();
    }

    void read() {
        asyncReceiveBatch(sock, *block, [this](std::size_t n) {
            dispatchDatagrams(*block, n, parseE131, state.sacnCount, state.otherNetworkSacn, offers);
            read();
        });
    }

    // Lists again after interfaceCheckEvery: always without a watch; with one, only while a join is
    // refused (no route yet, the system's limit of memberships), which no notice would retry.
    void tick() {
        if (ticking || (watched && !joinRefused)) return;
        ticking = true;
        timer.expires_after(interfaceCheckEvery);
        timer.async_wait([this](const boost::system::error_code& ec) {
            ticking = false;
            if (ec) return;
            follow(true);  // which sets the timer again where it is still wanted
        });
    }

    void awaitChange() {
        awaitInterfaceChange(*watch, [this](bool told) {
            if (!told) {
                // The watch failed: the listing is no longer current by itself, and the timer takes over.
                watched = false;
                {
                    std::lock_guard lock(state.mu);
                    state.interfacesWatched = false;
                }
                tick();
                return;
            }
            follow(true);
            awaitChange();
        });
    }
};

}  // namespace

membershipPlan planMembership(const std::vector<ip::address_v4>& joined, ip::address_v4 joinedGroup,
                              const std::vector<ip::address_v4>& current, ip::address_v4 group) {
    membershipPlan plan;
    const auto has = [](const std::vector<ip::address_v4>& v, ip::address_v4 a) {
        return std::find(v.begin(), v.end(), a) != v.end();
    };
    for (const ip::address_v4& a : joined) {
        if (group != joinedGroup || !has(current, a)) plan.leave.push_back(a);
    }
    plan.join = current;
    return plan;
}

void listenSACN() {
    boost::asio::io_context io;
    sacnReceiver r(io);
    // Without a multicast socket, the plain one still takes what is sent straight to this computer.
    openWhenFree(
        [&] {
            r.multicast = !openMulticast(r.sock);
            return r.multicast ? boost::system::error_code{} : bindExclusive(r.sock, sacnPort);
        },
        receiver::sacn);
    askForRoom(r.sock);
    askArrivalInterface(r.sock);
    if (r.multicast) {
        // Told of each change of the settings, on this receiver's own thread, where the socket is used.
        {
            std::lock_guard lock(state.mu);
            state.settingsChanged = [&r] { boost::asio::post(r.io, [&r] { r.follow(); }); };
        }
        // Opened before the first listing, so that a change made meanwhile is told after it.
        r.watch = watchInterfaces(io);
        r.watched = r.watch != nullptr;
        if (r.watched) r.awaitChange();
        r.follow(true);
        if (r.watched) {
            std::lock_guard lock(state.mu);
            state.interfacesWatched = true;
        }
    }
    r.read();
    for (;;) {
        io.run();
        io.restart();
    }
}
