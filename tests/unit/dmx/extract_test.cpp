// onDMX against the shared record and the mailbox.
#include "dmx/extract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> ramp(std::size_t n) {  // slot k (1-based) holds k % 256
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i + 1) % 256);
    return v;
}

// An ArtDmx from one sender: no priority, so every packet of the configured universe drives.
void artDmx(std::int64_t universe, std::span<const std::uint8_t> slots) {
    dmxData d;
    d.universe = universe;
    d.slots = slots;
    d.protocol = dmxProtocol::artnet;
    d.sender = 0x0A000001;  // 10.0.0.1
    onDMX(d);
}

// An ArtDmx of universe 1 from the sender of that address.
void from(std::uint32_t sender, std::vector<std::uint8_t> slots) {
    dmxData d;
    d.universe = 1;
    d.slots = slots;
    d.protocol = dmxProtocol::artnet;
    d.sender = sender;
    onDMX(d);
}

// An E1.31 source of universe 1 (id: its CID's first byte and its address's last), numbering its
// packets.
void fromSacn(std::uint8_t id, std::vector<std::uint8_t> slots) {
    static std::uint8_t sequence[256] = {};
    dmxData d;
    d.universe = 1;
    d.slots = slots;
    d.protocol = dmxProtocol::sacn;
    d.cid[0] = id;
    d.sender = 0x0A000000u + id;
    d.priority = 100;
    d.sequence = sequence[id]++;
    onDMX(d);
}

class onDMXTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lock(state.mu);
        state.cfg = defaultConfig();
        state.cfg.Universe = 1;
        state.cfg.Address = 1;
        state.channels = frame{};
        state.lastIn = never;
        state.sources = sourceTable{};
        while (frames.tryTake()) {
        }
    }
    static void configure(std::int64_t universe, std::int64_t address) {
        std::lock_guard lock(state.mu);
        state.cfg.Universe = universe;
        state.cfg.Address = address;
    }
    static frame channels() {
        std::lock_guard lock(state.mu);
        return state.channels;
    }
    static instant lastIn() {
        std::lock_guard lock(state.mu);
        return state.lastIn;
    }
};

TEST_F(onDMXTest, otherUniverseChangesNothing) {
    artDmx(2, ramp(512));
    EXPECT_EQ(channels(), frame{});
    EXPECT_EQ(lastIn(), never);
    EXPECT_FALSE(frames.tryTake());
}

TEST_F(onDMXTest, changedFrameIsStoredStampedAndQueued) {
    artDmx(1, ramp(512));
    const frame want{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(channels(), want);
    EXPECT_NE(lastIn(), never);
    auto queued = frames.tryTake();
    ASSERT_TRUE(queued);
    EXPECT_EQ(*queued, want);
}

TEST_F(onDMXTest, stampNamesTheUniverseItBelongsTo) {
    configure(300, 1);
    artDmx(300, ramp(8));
    std::lock_guard lock(state.mu);
    EXPECT_NE(state.lastIn, never);
    EXPECT_EQ(state.lastInUniverse, 300);
}

TEST_F(onDMXTest, unchangedFrameStampsButQueuesNothing) {
    artDmx(1, ramp(512));
    frames.tryTake();
    const instant first = lastIn();
    artDmx(1, ramp(512));
    EXPECT_GE(lastIn(), first);
    EXPECT_FALSE(frames.tryTake());
}

TEST_F(onDMXTest, allZeroFirstPacketQueuesNothing) {
    artDmx(1, std::vector<std::uint8_t>(512, 0));
    EXPECT_NE(lastIn(), never);
    EXPECT_FALSE(frames.tryTake());
}

TEST_F(onDMXTest, newestChangeReplacesAWaitingFrame) {
    artDmx(1, ramp(512));
    std::vector<std::uint8_t> other(512, 9);
    artDmx(1, other);
    EXPECT_EQ(frames.tryTake(), frame({9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_FALSE(frames.tryTake());
}

// The eight slots from the start address as one source's levels: positions beyond the data are not
// carried (0 in the frame); any address up to the int64 maximum is safe.
TEST(recordLevels, table) {
    const auto big = ramp(600);
    const std::int64_t maxAddress = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        std::size_t length;
        std::int64_t address;
        frame want;
    } cases[] = {
        {"first eight", 512, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"short data pads with zeros", 3, 1, {1, 2, 3, 0, 0, 0, 0, 0}},
        {"empty data", 0, 1, {}},
        {"start 505 takes slots 505..512",
         512,
         505,
         {505 % 256, 506 % 256, 507 % 256, 508 % 256, 509 % 256, 510 % 256, 511 % 256, 512 % 256}},
        {"start beyond the data", 512, 513, {}},
        {"slots beyond 512 are used",
         600,
         593,
         {593 % 256, 594 % 256, 595 % 256, 596 % 256, 597 % 256, 598 % 256, 599 % 256, 600 % 256}},
        {"address near the int64 maximum", 600, maxAddress - 3, {}},
        {"address at the int64 maximum", 600, maxAddress, {}},
    };
    for (const auto& c : cases) {
        auto table = std::make_unique<sourceTable>();
        recordLevels(*table, table->rows[0], std::span(big.data(), c.length), c.address);
        const dmxSource& row = table->rows[0];
        frame got{};
        for (std::size_t i = 0; i < got.size(); ++i) got[i] = (row.levelsCarried >> i) & 1 ? row.levels[i] : 0;
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// Slots a packet does not carry keep their values; after a change of universe or start address, a
// channel that no packet has reached since is 0. Each case runs its packets in order on fresh state
// (universe 1, address 1) and names the channels after the last one.
TEST_F(onDMXTest, slotsNotCarriedKeepTheirValues) {
    struct packet {
        std::int64_t universe, address;  // the settings when it arrives
        std::size_t slots;
        std::uint8_t base;  // slot k holds base + k
    };
    const struct {
        const char* what;
        std::vector<packet> packets;
        frame want;
        bool queuedLast;  // the last packet changed the frame
    } cases[] = {
        {"a short packet changes only what it reaches",
         {{1, 1, 512, 10}, {1, 1, 2, 100}},
         {101, 102, 13, 14, 15, 16, 17, 18},
         true},
        {"at 505 a packet of 504 slots changes nothing",
         {{1, 505, 512, 0}, {1, 505, 504, 100}},
         {249, 250, 251, 252, 253, 254, 255, 0},
         false},
        {"at 505 a packet of 508 slots sets four",
         {{1, 505, 512, 0}, {1, 505, 508, 100}},
         {93, 94, 95, 96, 253, 254, 255, 0},
         true},
        {"an empty packet changes nothing", {{1, 1, 512, 10}, {1, 1, 0, 0}}, {11, 12, 13, 14, 15, 16, 17, 18}, false},
        {"after a change of universe a short packet shows no value of the old one",
         {{1, 1, 512, 10}, {2, 1, 3, 50}},
         {51, 52, 53, 0, 0, 0, 0, 0},
         true},
        {"after a change of address likewise", {{1, 1, 512, 10}, {1, 5, 6, 50}}, {55, 56, 0, 0, 0, 0, 0, 0}, true},
        {"what a packet reached since the change is kept",
         {{1, 1, 512, 10}, {2, 1, 3, 50}, {2, 1, 1, 90}},
         {91, 52, 53, 0, 0, 0, 0, 0},
         true},
        {"an empty packet after a change leaves the old values until data comes",
         {{1, 1, 512, 10}, {2, 1, 0, 0}},
         {11, 12, 13, 14, 15, 16, 17, 18},
         false},
    };
    for (const auto& c : cases) {
        SetUp();
        bool queued = false;
        for (const packet& p : c.packets) {
            configure(p.universe, p.address);
            std::vector<std::uint8_t> slots(p.slots);
            for (std::size_t k = 0; k < p.slots; ++k) slots[k] = static_cast<std::uint8_t>(p.base + k + 1);
            while (frames.tryTake()) {
            }
            artDmx(p.universe, slots);
            queued = frames.tryTake().has_value();
        }
        EXPECT_EQ(channels(), c.want) << c.what;
        EXPECT_EQ(queued, c.queuedLast) << c.what;
        EXPECT_NE(lastIn(), never) << c.what;
    }
}

// Packets that do not drive the frame (preview, terminated, a lower priority, late) leave lastIn
// alone, and the channels too, but for the source that ends its stream: the backup takes over at
// once, with the values it sent meanwhile.
TEST_F(onDMXTest, onlyPacketsThatDriveTouchTheFrame) {
    const auto e131 = [](std::uint8_t cid, std::uint8_t priority, std::uint8_t sequence, std::uint8_t options,
                         std::span<const std::uint8_t> slots) {
        dmxData d;
        d.protocol = dmxProtocol::sacn;
        d.universe = 1;
        d.slots = slots;
        d.cid[0] = cid;
        d.priority = priority;
        d.sequence = sequence;
        d.options = options;
        onDMX(d);
    };
    const std::vector<std::uint8_t> mine(8, 7), other(8, 99);
    e131(2, 100, 0, e131Preview, other);
    e131(2, 100, 1, e131Terminated, other);
    EXPECT_EQ(lastIn(), never);
    EXPECT_EQ(channels(), frame{});
    e131(1, 150, 0, 0, mine);
    e131(3, 100, 0, 0, other);  // the backup
    e131(1, 150, 0, 0, other);  // a repeat: late
    EXPECT_EQ(channels(), frame({7, 7, 7, 7, 7, 7, 7, 7}));
    const instant before = lastIn();
    while (frames.tryTake()) {
    }
    e131(1, 150, 1, e131Terminated, other);
    EXPECT_EQ(channels(), frame({99, 99, 99, 99, 99, 99, 99, 99})) << "the backup once the main one ended";
    EXPECT_EQ(frames.tryTake(), frame({99, 99, 99, 99, 99, 99, 99, 99}));
    EXPECT_EQ(lastIn(), before);
}

// Two Art-Net senders of the configured universe under each merge rule of the settings, the rule
// changed while they send.
TEST_F(onDMXTest, twoSendersAreMergedUnderTheRuleInForce) {
    from(1, {255, 0, 0, 10});
    from(2, {0, 0, 255, 20});
    EXPECT_EQ(channels(), frame({255, 0, 255, 20, 0, 0, 0, 0}));
    from(1, {255, 0, 0, 10});
    EXPECT_EQ(channels(), frame({255, 0, 255, 20, 0, 0, 0, 0})) << "a repeat changes nothing";
    {
        std::lock_guard lock(state.mu);
        state.cfg.Merge = mergeRule::ltp;
    }
    from(1, {255, 0, 0, 5});
    EXPECT_EQ(channels(), frame({0, 0, 255, 5, 0, 0, 0, 0})) << "the latest change of each channel";
    from(2, {0, 0, 255, 20});
    EXPECT_EQ(channels(), frame({0, 0, 255, 5, 0, 0, 0, 0})) << "a repeat never takes a channel back";
}

// A sender that falls silent leaves the merge when its loss time has passed, taken again by the
// uplink's once-a-second pass, not at the next packet of the one that stays (an Art-Net desk may
// repeat its unchanged values only every 4 s).
TEST_F(onDMXTest, aSilentSenderLeavesTheMergeAsTimePasses) {
    fromSacn(1, {255, 255});
    fromSacn(2, {10, 20});
    std::this_thread::sleep_for(sacnLossTime * 3 / 5);
    fromSacn(2, {10, 20});  // the second one stays live
    EXPECT_EQ(channels(), frame({255, 255, 0, 0, 0, 0, 0, 0}));
    std::this_thread::sleep_for(sacnLossTime / 2);
    while (frames.tryTake()) {
    }
    std::optional<frame> remerged;
    {
        std::lock_guard lock(state.mu);
        remerged = remergeChannels(now());
    }
    EXPECT_EQ(remerged, frame({10, 20, 0, 0, 0, 0, 0, 0})) << "the first one gone, with its values";
    EXPECT_EQ(channels(), frame({10, 20, 0, 0, 0, 0, 0, 0}));
    std::lock_guard lock(state.mu);
    EXPECT_EQ(remergeChannels(now()), std::nullopt) << "nothing new the next time";
}

TEST_F(onDMXTest, hugeAddressFromAHandEditedFileGivesZeros) {
    configure(1, std::numeric_limits<std::int64_t>::max());
    artDmx(1, ramp(512));
    EXPECT_EQ(channels(), frame{});
    EXPECT_NE(lastIn(), never);
}

}  // namespace
