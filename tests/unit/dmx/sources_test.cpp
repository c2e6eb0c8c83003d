// The source room over the fixed table: admission (priority, preview, stream-terminated, sequence
// numbers, capacity), the view's verdicts, owners and loss times; and the group memberships of the
// sACN receiver.
#include "state/sources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dmx/sacn.h"

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;  // any instant that is not never

// One packet as a receiver hands it over. For E1.31, `id` is the CID's first byte; for Art-Net,
// the sender's address.
struct packet {
    dmxProtocol protocol = dmxProtocol::sacn;
    std::uint8_t id = 1;
    std::int64_t universe = 1;
    std::uint8_t priority = 100;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    std::chrono::milliseconds at{0};
    std::uint32_t from = 0;     // the sender's address, when not the default
    std::uint32_t arrival = 0;  // the interface it arrived on
    std::vector<std::uint8_t> slots{};
};

// The slots stay with the packet: data() views them.
dmxData data(const packet& p) {
    dmxData d;
    d.protocol = p.protocol;
    d.universe = p.universe;
    d.cid[0] = p.id;
    d.sender = p.from != 0 ? p.from : p.protocol == dmxProtocol::artnet ? 0x0A000000u + p.id : 0x0A0000FEu;
    d.arrival = p.arrival;
    d.slots = p.slots;
    d.priority = p.priority;
    d.sequence = p.sequence;
    d.options = p.options;
    return d;
}

// What became of a packet, as the view says it of its row right after it (or the admission, for a
// packet that found no row or was not taken).
enum class v { drive, otherUniverse, lowerPriority, preview, terminated, late, untracked, dropped };
v status(const sourceTable& table, const dmxSource& row, instant at);

v admit(sourceTable& table, const dmxData& d, instant at) {
    const dmxSource* row = nullptr;
    switch (admitSource(table, d, 1, 1, at, &row)) {
    case admission::late: return v::late;
    case admission::untracked: return v::untracked;
    case admission::dropped: return v::dropped;
    case admission::taken: break;
    }
    return status(table, *row, at);
}

sourceView view(const sourceTable& table, instant at) { return viewSources(table, {1, 1, mergeRule::htp, {}}, at); }

v status(const sourceTable& table, const dmxSource& row, instant at) {
    switch (view(table, at).verdicts[static_cast<std::size_t>(&row - table.rows.data())]) {
    case sourceVerdict::driving:
    case sourceVerdict::merged: return v::drive;
    case sourceVerdict::outranked: return v::lowerPriority;
    case sourceVerdict::preview: return v::preview;
    case sourceVerdict::ended: return v::terminated;
    case sourceVerdict::otherUniverse: return v::otherUniverse;
    default: return v::untracked;
    }
}

const char* name(v x) {
    switch (x) {
    case v::drive: return "drive";
    case v::otherUniverse: return "otherUniverse";
    case v::lowerPriority: return "lowerPriority";
    case v::preview: return "preview";
    case v::terminated: return "terminated";
    case v::late: return "late";
    case v::untracked: return "untracked";
    case v::dropped: return "dropped";
    }
    return "?";
}

// Each case: packets in order, each with the verdict it must get; the configured universe is 1.
struct step {
    packet p;
    v want;
};

TEST(admitSource, table) {
    const std::uint8_t prv = e131Preview, end = e131Terminated;
    const dmxProtocol art = dmxProtocol::artnet;
    const struct {
        const char* what;
        std::vector<step> steps;
    } cases[] = {
        {"a first packet drives; another universe is only recorded",
         {{{.sequence = 7}, v::drive}, {{.id = 2, .universe = 2}, v::otherUniverse}}},
        {"a backup at a lower priority is ignored while the main one is heard",
         {{{.id = 1, .priority = 150}, v::drive},
          {{.id = 2, .priority = 100}, v::lowerPriority},
          {{.id = 1, .priority = 150, .sequence = 1}, v::drive},
          {{.id = 2, .priority = 100, .sequence = 1, .at = 2400ms}, v::lowerPriority}}},
        {"the main one silent for 2.5 s: the backup's next packet drives",
         {{{.id = 1, .priority = 150}, v::drive},
          {{.id = 2, .priority = 100, .at = 2499ms}, v::lowerPriority},
          {{.id = 2, .priority = 100, .sequence = 1, .at = 2500ms}, v::drive}}},
        {"the main one terminates: the backup drives at once; the main one back drives again",
         {{{.id = 1, .priority = 150}, v::drive},
          {{.id = 1, .priority = 150, .sequence = 1, .options = end}, v::terminated},
          {{.id = 2, .priority = 100}, v::drive},
          {{.id = 1, .priority = 150, .sequence = 0}, v::drive},
          {{.id = 2, .priority = 100, .sequence = 1}, v::lowerPriority}}},
        {"a higher priority arriving later takes over",
         {{{.id = 2, .priority = 100}, v::drive},
          {{.id = 1, .priority = 120}, v::drive},
          {{.id = 2, .priority = 100, .sequence = 1}, v::lowerPriority}}},
        {"a source that lowers its own priority is ranked with the new one",
         {{{.id = 1, .priority = 150}, v::drive},
          {{.id = 2, .priority = 120}, v::lowerPriority},
          {{.id = 1, .priority = 90, .sequence = 1}, v::lowerPriority},
          {{.id = 2, .priority = 120, .sequence = 1}, v::drive}}},
        {"two sources at the same top priority both drive",
         {{{.id = 1}, v::drive}, {{.id = 2}, v::drive}, {{.id = 1, .sequence = 1}, v::drive}}},
        {"preview data never drives and does not outrank live data",
         {{{.id = 1, .priority = 200, .options = prv}, v::preview},
          {{.id = 2, .priority = 100}, v::drive},
          {{.id = 1, .priority = 200, .sequence = 1, .options = prv}, v::preview}}},
        {"preview and terminated together: terminated",
         {{{.options = static_cast<std::uint8_t>(prv | end)}, v::terminated}}},
        {"sequence numbers: a repeat and up to 19 behind are late; 20 behind is a restart",
         {{{.sequence = 50}, v::drive},
          {{.sequence = 50}, v::late},
          {{.sequence = 31}, v::late},
          {{.sequence = 51}, v::drive},
          {{.sequence = 31}, v::drive},
          {{.sequence = 32}, v::drive}}},
        {"sequence numbers wrap: 255 then 0 is the next one, 0 then 250 is late",
         {{{.sequence = 255}, v::drive}, {{.sequence = 0}, v::drive}, {{.sequence = 250}, v::late}}},
        {"a late packet changes neither priority nor options",
         {{{.id = 1, .priority = 150, .sequence = 10}, v::drive},
          {{.id = 1, .priority = 10, .sequence = 9, .options = end}, v::late},
          {{.id = 2, .priority = 100}, v::lowerPriority}}},
        {"each source has its own sequence",
         {{{.id = 1, .sequence = 100}, v::drive}, {{.id = 2, .sequence = 90}, v::drive}}},
        {"a source silent for 2.5 s starts afresh: any sequence number is taken",
         {{{.sequence = 100}, v::drive}, {{.sequence = 99, .at = 2500ms}, v::drive}}},
        {"the same CID on two universes is two sources",
         {{{.id = 1, .universe = 2, .sequence = 5}, v::otherUniverse},
          {{.id = 1, .universe = 1, .sequence = 5}, v::drive}}},
        {"Art-Net ranks at 100: every sender of the universe drives beside E1.31 at 100",
         {{{.id = 1, .priority = 100}, v::drive},
          {{.protocol = art, .id = 1}, v::drive},
          {{.protocol = art, .id = 2}, v::drive},
          {{.id = 1, .priority = 100, .sequence = 1}, v::drive},
          {{.protocol = art, .id = 2, .universe = 3}, v::otherUniverse}}},
        {"Art-Net below E1.31 at 200 is ignored, and drives again once that source ends its stream",
         {{{.id = 1, .priority = 200}, v::drive},
          {{.protocol = art, .id = 1}, v::lowerPriority},
          {{.id = 1, .priority = 200, .sequence = 1, .options = end}, v::terminated},
          {{.protocol = art, .id = 1}, v::drive}}},
        {"Art-Net outranks E1.31 below 100",
         {{{.id = 1, .priority = 50}, v::drive},
          {{.protocol = art, .id = 1}, v::drive},
          {{.id = 1, .priority = 50, .sequence = 1}, v::lowerPriority}}},
        // Senders that do not number their packets: one number for ever, 0 or another.
        {"the same number three times in a row: taken from the third on, and while it stays",
         {{{.sequence = 0}, v::drive},
          {{.sequence = 0}, v::late},
          {{.sequence = 0}, v::drive},
          {{.sequence = 0}, v::drive},
          {{.sequence = 0}, v::drive}}},
        {"a fixed number other than 0, beside a numbering source that is still judged",
         {{{.id = 1, .sequence = 77}, v::drive},
          {{.id = 2, .sequence = 10}, v::drive},
          {{.id = 1, .sequence = 77}, v::late},
          {{.id = 2, .sequence = 9}, v::late},
          {{.id = 1, .sequence = 77}, v::drive},
          {{.id = 2, .sequence = 11}, v::drive},
          {{.id = 2, .sequence = 5}, v::late},
          {{.id = 1, .sequence = 77}, v::drive}}},
        {"numbers that move again are judged again: a late packet is ignored",
         {{{.sequence = 4}, v::drive},
          {{.sequence = 4}, v::late},
          {{.sequence = 4}, v::drive},
          {{.sequence = 5}, v::drive},
          {{.sequence = 6}, v::drive},
          {{.sequence = 5}, v::late},
          {{.sequence = 7}, v::drive}}},
        {"a numbering source delivered twice is still judged: its late packets stay ignored",
         {{{.sequence = 20}, v::drive},
          {{.sequence = 20}, v::late},
          {{.sequence = 21}, v::drive},
          {{.sequence = 21}, v::late},
          {{.sequence = 15}, v::late},
          {{.sequence = 15}, v::late},
          {{.sequence = 22}, v::drive}}},
        {"Art-Net keeps no sequence: a repeated packet drives",
         {{{.protocol = art, .sequence = 5}, v::drive}, {{.protocol = art, .sequence = 5}, v::drive}}},
    };
    for (const auto& c : cases) {
        sourceTable table;
        int i = 0;
        for (const step& s : c.steps) {
            const v got = admit(table, data(s.p), t0 + s.p.at);
            EXPECT_EQ(name(got), std::string(name(s.want))) << c.what << ", packet " << i;
            ++i;
        }
    }
}

TEST(admitSource, recordsWhatThePanelShows) {
    sourceTable table;
    dmxData d = data({.priority = 150, .sequence = 3});
    const std::string sent = "Main desk";
    std::vector<std::uint8_t> nameField(64, 0);
    std::copy(sent.begin(), sent.end(), nameField.begin());
    d.name = nameField;
    for (int k = 0; k < 10; ++k) {
        d.sequence = static_cast<std::uint8_t>(3 + k);
        admit(table, d, t0 + std::chrono::milliseconds(100 * k));
    }
    d.sequence = 3;  // late
    admit(table, d, t0 + 1000ms);
    admit(table, data({.id = 2, .universe = 9}), t0 + 1000ms);

    const dmxSource& main = table.rows[0];
    EXPECT_TRUE(main.used);
    EXPECT_EQ(std::string(main.name.data()), sent);
    EXPECT_EQ(main.priority, 150);
    EXPECT_EQ(main.packets, 11);
    EXPECT_EQ(main.late, 1);
    EXPECT_EQ(main.firstSeen, t0);
    EXPECT_EQ(main.lastSeen, t0 + 1000ms);
    EXPECT_EQ(main.sender, 0x0A0000FEu);
    EXPECT_EQ(packetsPerSecond(main, t0 + 1500ms), 10) << "the ten packets of the first second";
    EXPECT_EQ(packetsPerSecond(main, t0 + 2500ms), 1) << "the one of the second after";
    EXPECT_EQ(packetsPerSecond(main, t0 + 3000ms), 0);

    EXPECT_EQ(status(table, main, t0 + 1000ms), v::drive);
    EXPECT_EQ(status(table, table.rows[1], t0 + 1000ms), v::otherUniverse);
    EXPECT_EQ(view(table, t0 + 1000ms).driving, 1);
    EXPECT_EQ(view(table, t0 + 1000ms).top, 150);
    EXPECT_EQ(view(table, t0 + 3500ms).top, -1) << "gone after 2.5 s of silence";
    EXPECT_FALSE(liveSource(main, t0 + 3500ms));
}

TEST(admitSource, severalAtTheTopAreCounted) {
    sourceTable table;
    admit(table, data({.id = 1, .priority = 120}), t0);
    admit(table, data({.id = 2, .priority = 120}), t0);
    admit(table, data({.id = 3, .priority = 100}), t0);
    EXPECT_EQ(view(table, t0).driving, 2);
    EXPECT_EQ(status(table, table.rows[2], t0), v::lowerPriority);
    admit(table, data({.protocol = dmxProtocol::artnet, .id = 1}), t0);
    EXPECT_EQ(view(table, t0).driving, 2) << "an Art-Net sender ranks at 100, below 120";
    EXPECT_EQ(status(table, table.rows[3], t0), v::lowerPriority);
    admit(table, data({.id = 1, .priority = 120, .sequence = 1, .options = e131Terminated}), t0);
    EXPECT_EQ(status(table, table.rows[0], t0), v::terminated);
    EXPECT_EQ(view(table, t0).driving, 1);
    admit(table, data({.id = 2, .priority = 120, .sequence = 1, .options = e131Terminated}), t0);
    EXPECT_EQ(view(table, t0).driving, 2) << "the source at 100 and the Art-Net sender";
    EXPECT_EQ(view(table, t0).top, 100);
}

// A flood of made-up CIDs, on other universes and on the configured one, against the sources of the
// configured universe that were there first.
TEST(admitSource, aFloodOfMadeUpSourcesKeepsTheConfiguredUniverses) {
    sourceTable table;
    admit(table, data({.id = 1, .priority = 150}), t0);
    admit(table, data({.id = 2, .priority = 100}), t0);
    dmxData fake = data({.universe = 7});
    for (int k = 0; k < 10000; ++k) {
        fake.cid[1] = static_cast<std::uint8_t>(k);
        fake.cid[2] = static_cast<std::uint8_t>(k >> 8);
        fake.universe = 2 + k % 50;
        EXPECT_EQ(admit(table, fake, t0 + 1ms), v::otherUniverse);
    }
    EXPECT_EQ(table.untracked, 0) << "rows of other universes churn";
    EXPECT_EQ(admit(table, data({.id = 1, .priority = 150, .sequence = 1}), t0 + 2ms), v::drive);
    EXPECT_EQ(admit(table, data({.id = 2, .priority = 100, .sequence = 1}), t0 + 2ms), v::lowerPriority);
    EXPECT_EQ(admit(table, data({.id = 3, .priority = 200}), t0 + 3ms), v::drive)
        << "a new source of the configured universe takes a row of another universe";

    // Made-up sources on the configured universe itself fill what is left; beyond that a newcomer
    // is not tracked and drives nothing, while those already in the table go on.
    fake.universe = 1;
    fake.priority = 0;
    int untracked = 0;
    for (int k = 0; k < 200; ++k) {
        fake.cid[1] = static_cast<std::uint8_t>(k);
        fake.cid[2] = 0xEE;
        if (admit(table, fake, t0 + 4ms) == v::untracked) ++untracked;
    }
    EXPECT_EQ(untracked, 200 - static_cast<int>(sourceCapacity - 3));
    EXPECT_EQ(table.untracked, untracked);
    EXPECT_EQ(admit(table, data({.id = 3, .priority = 200, .sequence = 1}), t0 + 5ms), v::drive);
    EXPECT_EQ(admit(table, data({.id = 1, .priority = 150, .sequence = 2}), t0 + 5ms), v::lowerPriority);
    // Once they have gone silent, their rows are free again.
    EXPECT_EQ(admit(table, data({.id = 4}), t0 + 2600ms), v::drive);
}

// The table full of made-up sources of the configured universe at priority 0: a desk above that
// priority takes the row of the lowest priority heard least recently, and drives; a newcomer that
// does not rank above it, or of another universe, stays out.
TEST(admitSource, aNewcomerAboveTheLowestPriorityTakesItsRow) {
    sourceTable table;
    dmxData fake = data({.priority = 0});
    for (std::size_t k = 0; k < sourceCapacity; ++k) {
        fake.cid[1] = static_cast<std::uint8_t>(k);
        fake.cid[2] = 0xEE;
        // One of them a little higher: it is never the one to go.
        fake.priority = k == 5 ? 10 : 0;
        EXPECT_EQ(admit(table, fake, t0 + std::chrono::milliseconds(k)), k > 5 ? v::lowerPriority : v::drive) << k;
    }
    // Row 0 is the least recently heard at priority 0, then row 1; row 5 ranks 10.
    EXPECT_EQ(admit(table, data({.id = 0x10, .priority = 0}), t0 + 100ms), v::untracked)
        << "equal to the lowest: not above it";
    EXPECT_EQ(admit(table, data({.id = 0x11, .universe = 2, .priority = 200}), t0 + 100ms), v::untracked)
        << "another universe never takes a row of the configured one";
    EXPECT_EQ(admit(table, data({.id = 0x12, .priority = 150}), t0 + 100ms), v::drive);
    EXPECT_EQ(table.rows[0].cid[0], 0x12) << "the least recently heard of the lowest priority made room";
    EXPECT_EQ(admit(table, data({.protocol = dmxProtocol::artnet, .id = 9}), t0 + 101ms), v::lowerPriority)
        << "an Art-Net sender ranks at 100, above the flood, and gets a row too";
    EXPECT_EQ(table.rows[1].protocol, dmxProtocol::artnet);
    EXPECT_EQ(admit(table, data({.id = 0x12, .priority = 150, .sequence = 1}), t0 + 200ms), v::drive);
    EXPECT_EQ(view(table, t0 + 200ms).driving, 1) << "the desk alone drives";
    EXPECT_EQ(table.untracked, 2);
    EXPECT_EQ(table.rows[5].priority, 10);
}

// The view of the table: each verdict, first that applies, and the loss time of each protocol. The
// configured universe is 1; rows in the order of the sources' first packets.
TEST(viewSources, eachVerdict) {
    using sv = sourceVerdict;
    const dmxProtocol art = dmxProtocol::artnet;
    const listenScope all;
    const listenScope chosen{.all = false, .present = true, .index = 3};
    const struct {
        const char* what;
        std::vector<packet> packets;
        std::chrono::milliseconds at;
        listenScope scope;
        std::vector<sv> want;
    } cases[] = {
        {"alone at the top: driving", {{}}, 0ms, all, {sv::driving}},
        {"two at the top: merged", {{.id = 1}, {.id = 2}}, 0ms, all, {sv::merged, sv::merged}},
        {"below the top: outranked", {{.id = 1, .priority = 150}, {.id = 2}}, 0ms, all, {sv::driving, sv::outranked}},
        {"preview data", {{.id = 1, .options = e131Preview}, {.id = 2}}, 0ms, all, {sv::preview, sv::driving}},
        {"an ended stream", {{.options = e131Terminated}}, 0ms, all, {sv::ended}},
        {"another universe", {{.universe = 2}}, 0ms, all, {sv::otherUniverse}},
        {"sACN: kept 2.5 s", {{}}, 2499ms, all, {sv::driving}},
        {"sACN: silent from 2.5 s", {{}}, 2500ms, all, {sv::silent}},
        {"Art-Net: kept 10 s (its desks at rest repeat every 4 s)", {{.protocol = art}}, 9999ms, all, {sv::driving}},
        {"Art-Net: silent from 10 s", {{.protocol = art}}, 10000ms, all, {sv::silent}},
        {"an Art-Net desk at rest beside a streaming sACN desk: both merged",
         {{.protocol = art, .at = 0ms},
          {.id = 2, .at = 3900ms},
          {.protocol = art, .at = 4000ms},
          {.id = 2, .sequence = 1, .at = 7900ms}},
         7950ms,
         all,
         {sv::merged, sv::merged}},
        {"a chosen network: a source that arrives on another one",
         {{.id = 1, .arrival = 2}, {.id = 2, .arrival = 3}},
         0ms,
         chosen,
         {sv::otherNetwork, sv::driving}},
        {"the silent one is silent before it is of another network", {{.arrival = 2}}, 2500ms, chosen, {sv::silent}},
        {"two senders sharing one CID from two addresses: two rows",
         {{.id = 0, .from = 0x0A000001}, {.id = 0, .from = 0x0A000002}},
         0ms,
         all,
         {sv::merged, sv::merged}},
    };
    for (const auto& c : cases) {
        sourceTable table;
        for (const packet& p : c.packets) admitSource(table, data(p), 1, 1, t0 + p.at);
        const sourceView got = viewSources(table, {1, 1, mergeRule::htp, c.scope}, t0 + c.at);
        std::vector<sv> verdicts;
        for (std::size_t i = 0; i < table.rows.size() && table.rows[i].used; ++i) verdicts.push_back(got.verdicts[i]);
        std::vector<std::string> names, wanted;
        for (sv x : verdicts) names.emplace_back(verdictName(x));
        for (sv x : c.want) wanted.emplace_back(verdictName(x));
        EXPECT_EQ(names, wanted) << c.what;
        int driving = 0;
        for (sv x : verdicts) driving += drives(x) ? 1 : 0;
        EXPECT_EQ(got.driving, driving) << c.what;
    }
}

TEST(viewSources, aSharedIdentifierIsToldAndAPriorityAbove200Dropped) {
    sourceTable table;
    admitSource(table, data({.id = 0, .from = 0x0A000001}), 1, 1, t0);
    admitSource(table, data({.id = 0, .from = 0x0A000002}), 1, 1, t0);
    admitSource(table, data({.id = 7}), 1, 1, t0);
    EXPECT_TRUE(sharesIdentifier(table, table.rows[0]));
    EXPECT_TRUE(sharesIdentifier(table, table.rows[1]));
    EXPECT_FALSE(sharesIdentifier(table, table.rows[2]));
    EXPECT_EQ(admit(table, data({.id = 8, .priority = 201}), t0), v::dropped);
    EXPECT_EQ(admit(table, data({.id = 8, .priority = 255, .sequence = 1}), t0), v::dropped);
    EXPECT_EQ(table.overPriority, 2);
    EXPECT_EQ(findSource(table, data({.id = 8, .priority = 201})), nullptr) << "no row";
    EXPECT_EQ(admit(table, data({.id = 9, .priority = 200}), t0), v::drive) << "200 is E1.31's highest";
}

// Per channel, the value and the row that owns it, under each rule: two sources at the top, the
// second one's packet later; an outranked one owns nothing.
TEST(viewSources, ownersPerChannel) {
    const struct {
        mergeRule rule;
        frameLevels values;
        std::array<std::int8_t, 8> owners;
    } cases[] = {
        {mergeRule::htp, {200, 50, 7, 0, 0, 0, 0, 0}, {0, 1, 1, noOwner, noOwner, noOwner, noOwner, noOwner}},
        {mergeRule::ltp, {100, 50, 7, 0, 0, 0, 0, 0}, {1, 1, 1, noOwner, noOwner, noOwner, noOwner, noOwner}},
    };
    for (const auto& c : cases) {
        sourceTable table;
        admitSource(table, data({.id = 1, .slots = {200, 10}}), 1, 1, t0);
        admitSource(table, data({.id = 2, .slots = {100, 50, 7}}), 1, 1, t0 + 1ms);
        admitSource(table, data({.id = 3, .priority = 50, .slots = {255, 255, 255, 255}}), 1, 1, t0 + 2ms);
        const sourceView got = viewSources(table, {1, 1, c.rule, {}}, t0 + 3ms);
        EXPECT_EQ(got.values, c.values) << static_cast<int>(c.rule);
        EXPECT_EQ(got.owners, c.owners) << static_cast<int>(c.rule);
        EXPECT_EQ(got.top, 100);
    }
}

TEST(planMembership, table) {
    using boost::asio::ip::address_v4;
    const address_v4 a = boost::asio::ip::make_address_v4("10.0.0.2");
    const address_v4 b = boost::asio::ip::make_address_v4("192.168.1.5");
    const address_v4 lo = boost::asio::ip::make_address_v4("127.0.0.1");
    const address_v4 g1 = boost::asio::ip::make_address_v4("239.255.0.1");
    const address_v4 g5 = boost::asio::ip::make_address_v4("239.255.0.5");
    const address_v4 none;
    const struct {
        const char* what;
        std::vector<address_v4> joined;
        address_v4 joinedGroup;
        std::vector<address_v4> current;
        address_v4 group;
        std::vector<address_v4> leave, join;
    } cases[] = {
        {"at start: join everywhere", {}, none, {lo, a}, g1, {}, {lo, a}},
        {"nothing changed: nothing to leave, the joins asserted again", {lo, a}, g1, {lo, a}, g1, {}, {lo, a}},
        {"an interface came up: joined there", {lo, a}, g1, {lo, a, b}, g1, {}, {lo, a, b}},
        {"an interface went: left there only", {lo, a, b}, g1, {lo, b}, g1, {a}, {lo, b}},
        {"a join refused before is tried again", {lo}, g1, {lo, a}, g1, {}, {lo, a}},
        {"a new universe: leave the old group everywhere, join the new one everywhere",
         {lo, a},
         g1,
         {lo, a, b},
         g5,
         {lo, a},
         {lo, a, b}},
    };
    for (const auto& c : cases) {
        const membershipPlan p = planMembership(c.joined, c.joinedGroup, c.current, c.group);
        EXPECT_EQ(p.leave, c.leave) << c.what;
        EXPECT_EQ(p.join, c.join) << c.what;
    }
}

}  // namespace
