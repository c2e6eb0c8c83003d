// The merge of the sources that drive the configured universe, after the source rules have taken
// each packet: highest value, last change, a source leaving, priorities, start addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "state/sources.h"

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

// One packet of universe 1: an E1.31 source (`id` its CID's first byte) or, with `artnet`, an
// Art-Net sender (`id` its address's last byte), and its first slots.
struct packet {
    std::uint8_t id = 1;
    std::vector<std::uint8_t> slots;
    std::uint8_t priority = 100;
    std::uint8_t options = 0;
    std::chrono::milliseconds at{0};
    bool artnet = false;
    std::int64_t universe = 1;
};

// After each packet, the merge: the eight values (channels no driving source reached read 0), the
// channels reached, and how many sources drive.
struct step {
    packet p;
    frameLevels values;
    std::uint8_t carried = 0xFF;
    int sources = 1;
};

struct mergeCase {
    const char* what;
    mergeRule rule;
    std::vector<step> steps;
    std::int64_t address = 1;
};

std::string shown(const frameLevels& f) {
    std::string s;
    for (auto v : f) s += std::to_string(v) + " ";
    return s;
}

void run(const mergeCase& c) {
    sourceTable table;
    std::uint8_t sequence[256] = {};
    int i = 0;
    for (const step& s : c.steps) {
        dmxData d;
        d.universe = s.p.universe;
        d.slots = s.p.slots;
        d.protocol = s.p.artnet ? dmxProtocol::artnet : dmxProtocol::sacn;
        d.cid[0] = s.p.id;
        d.sender = 0x0A000000u + s.p.id;
        d.priority = s.p.priority;
        d.sequence = sequence[s.p.id]++;
        d.options = s.p.options;
        const instant at = t0 + s.p.at;
        admitSource(table, d, 1, c.address, at);
        const sourceView m = viewSources(table, {1, c.address, c.rule, {}}, at);
        std::uint8_t carried = 0;
        for (std::size_t k = 0; k < m.owners.size(); ++k)
            if (m.owners[k] != noOwner) carried |= static_cast<std::uint8_t>(1u << k);
        EXPECT_EQ(shown(m.values), shown(s.values)) << c.what << ", packet " << i;
        EXPECT_EQ(carried, s.carried) << c.what << ", packet " << i;
        EXPECT_EQ(m.driving, s.sources) << c.what << ", packet " << i;
        ++i;
    }
}

TEST(viewSources, mergeTable) {
    const auto htp = mergeRule::htp, ltp = mergeRule::ltp;
    const std::uint8_t end = e131Terminated, prv = e131Preview;
    const mergeCase cases[] = {
        {"one source: the frame is its values",
         htp,
         {{{1, {10, 20, 30, 40, 50, 60, 70, 80}}, {10, 20, 30, 40, 50, 60, 70, 80}},
          {{1, {0, 0, 0, 0, 0, 0, 0, 1}}, {0, 0, 0, 0, 0, 0, 0, 1}}}},
        {"one source, last change: the same",
         ltp,
         {{{1, {10, 20, 30, 40, 50, 60, 70, 80}}, {10, 20, 30, 40, 50, 60, 70, 80}},
          {{1, {0, 0, 0, 0, 0, 0, 0, 1}}, {0, 0, 0, 0, 0, 0, 0, 1}}}},
        {"two desks at one priority, red and blue: the highest of each channel, whoever sent last",
         htp,
         {{{1, {255, 255, 0, 0, 0, 0, 0, 0}}, {255, 255, 0, 0, 0, 0, 0, 0}},
          {{2, {255, 0, 0, 255, 0, 0, 0, 0}}, {255, 255, 0, 255, 0, 0, 0, 0}, 0xFF, 2},
          {{1, {255, 255, 0, 0, 0, 0, 0, 0}}, {255, 255, 0, 255, 0, 0, 0, 0}, 0xFF, 2},
          {{2, {100, 0, 0, 255, 0, 0, 0, 9}}, {255, 255, 0, 255, 0, 0, 0, 9}, 0xFF, 2},
          {{1, {0, 0, 0, 0, 0, 0, 0, 0}}, {100, 0, 0, 255, 0, 0, 0, 9}, 0xFF, 2}}},
        {"last change: a channel follows the source that changed it; repeats never take it back",
         ltp,
         {{{1, {255, 255, 0, 0, 0, 0, 0, 0}}, {255, 255, 0, 0, 0, 0, 0, 0}},
          {{2, {10, 0, 0, 255, 0, 0, 0, 0}}, {10, 0, 0, 255, 0, 0, 0, 0}, 0xFF, 2},
          {{1, {255, 255, 0, 0, 0, 0, 0, 0}}, {10, 0, 0, 255, 0, 0, 0, 0}, 0xFF, 2},
          {{1, {255, 200, 0, 0, 0, 0, 0, 0}}, {10, 200, 0, 255, 0, 0, 0, 0}, 0xFF, 2},
          {{2, {10, 0, 0, 255, 0, 0, 0, 0}}, {10, 200, 0, 255, 0, 0, 0, 0}, 0xFF, 2},
          {{2, {10, 0, 0, 128, 0, 0, 0, 0}}, {10, 200, 0, 128, 0, 0, 0, 0}, 0xFF, 2}}},
        {"a source that ends its stream leaves the merge at once, its values with it",
         htp,
         {{{1, {200, 0, 0, 0, 0, 0, 0, 0}}, {200, 0, 0, 0, 0, 0, 0, 0}},
          {{2, {50, 0, 90, 0, 0, 0, 0, 0}}, {200, 0, 90, 0, 0, 0, 0, 0}, 0xFF, 2},
          {{1, {200, 0, 0, 0, 0, 0, 0, 0}, 100, end}, {50, 0, 90, 0, 0, 0, 0, 0}}}},
        {"last change: the source that leaves hands its channels to the one that changed them before",
         ltp,
         {{{1, {1, 1, 0, 0, 0, 0, 0, 0}}, {1, 1, 0, 0, 0, 0, 0, 0}},
          {{2, {2, 2, 0, 0, 0, 0, 0, 0}}, {2, 2, 0, 0, 0, 0, 0, 0}, 0xFF, 2},
          {{3, {3, 2, 0, 0, 0, 0, 0, 0}}, {3, 2, 0, 0, 0, 0, 0, 0}, 0xFF, 3},
          {{3, {3, 2, 0, 0, 0, 0, 0, 0}, 100, end}, {2, 2, 0, 0, 0, 0, 0, 0}, 0xFF, 2}}},
        {"a source silent for 2.5 s has left: the next packet of another is merged without it",
         htp,
         {{{1, {200, 0, 0, 0, 0, 0, 0, 0}}, {200, 0, 0, 0, 0, 0, 0, 0}},
          {{2, {50, 0, 0, 0, 0, 0, 0, 0}}, {200, 0, 0, 0, 0, 0, 0, 0}, 0xFF, 2},
          {{2, {50, 0, 0, 0, 0, 0, 0, 0}, 100, 0, 2499ms}, {200, 0, 0, 0, 0, 0, 0, 0}, 0xFF, 2},
          {{2, {50, 0, 0, 0, 0, 0, 0, 0}, 100, 0, 2500ms}, {50, 0, 0, 0, 0, 0, 0, 0}}}},
        {"a higher priority outranks the merge; once it ends, the two below are merged again",
         htp,
         {{{1, {10, 0, 0, 0, 0, 0, 0, 0}}, {10, 0, 0, 0, 0, 0, 0, 0}},
          {{2, {0, 20, 0, 0, 0, 0, 0, 0}}, {10, 20, 0, 0, 0, 0, 0, 0}, 0xFF, 2},
          {{3, {1, 1, 1, 1, 1, 1, 1, 1}, 150}, {1, 1, 1, 1, 1, 1, 1, 1}},
          {{2, {0, 99, 0, 0, 0, 0, 0, 0}}, {1, 1, 1, 1, 1, 1, 1, 1}},
          {{3, {1, 1, 1, 1, 1, 1, 1, 1}, 150, end}, {10, 99, 0, 0, 0, 0, 0, 0}, 0xFF, 2}}},
        {"preview data and lower priorities never enter the merge",
         htp,
         {{{1, {10, 0, 0, 0, 0, 0, 0, 0}}, {10, 0, 0, 0, 0, 0, 0, 0}},
          {{2, {255, 255, 255, 255, 255, 255, 255, 255}, 50}, {10, 0, 0, 0, 0, 0, 0, 0}},
          {{3, {255, 255, 255, 255, 255, 255, 255, 255}, 100, prv}, {10, 0, 0, 0, 0, 0, 0, 0}},
          {{4, {255, 255, 255, 255, 255, 255, 255, 255}, 200, 0, 0ms, false, 2}, {10, 0, 0, 0, 0, 0, 0, 0}}}},
        {"Art-Net ranks at 100: merged with E1.31 at 100, outranked by E1.31 at 101",
         htp,
         {{{1, {0, 0, 7, 0, 0, 0, 0, 0}, 100, 0, 0ms, true}, {0, 0, 7, 0, 0, 0, 0, 0}},
          {{2, {5, 0, 0, 0, 0, 0, 0, 0}, 100, 0, 0ms, true}, {5, 0, 7, 0, 0, 0, 0, 0}, 0xFF, 2},
          {{1, {0, 9, 0, 0, 0, 0, 0, 0}}, {5, 9, 7, 0, 0, 0, 0, 0}, 0xFF, 3},
          {{2, {0, 0, 0, 1, 0, 0, 0, 0}, 101}, {0, 0, 0, 1, 0, 0, 0, 0}}}},
        {"short packets: a channel that only one source reaches is its value, one none reaches is not carried",
         htp,
         {{{1, {10, 20, 30}}, {10, 20, 30, 0, 0, 0, 0, 0}, 0x07},
          {{2, {5, 50, 5, 5, 5}}, {10, 50, 30, 5, 5, 0, 0, 0}, 0x1F, 2},
          {{1, {}}, {10, 50, 30, 5, 5, 0, 0, 0}, 0x1F, 2}}},
        {"another start address: each source's own slots there",
         htp,
         {{{1, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {1, 2, 3, 4, 5, 6, 7, 8}},
          {{2, {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}}, {9, 2, 3, 4, 5, 6, 7, 8}, 0xFF, 2}},
         4},
    };
    for (const auto& c : cases) run(c);
}

// Levels kept for one start address are not those of another: after a change of address a source
// carries nothing until its next packet.
TEST(recordLevels, aNewAddressDropsTheOldLevels) {
    sourceTable table;
    dmxSource& row = table.rows[0];
    const std::vector<std::uint8_t> slots{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    recordLevels(table, row, slots, 1);
    EXPECT_EQ(row.levelsCarried, 0xFF);
    EXPECT_EQ(table.changes, 8u);
    recordLevels(table, row, slots, 1);
    EXPECT_EQ(table.changes, 8u) << "the same values again change nothing";
    recordLevels(table, row, std::vector<std::uint8_t>(3, 0), 9);
    EXPECT_EQ(row.levelsCarried, 0) << "address 9 lies beyond three slots";
    EXPECT_EQ(row.levelsAddress, 9);
    recordLevels(table, row, slots, INT64_MAX);
    EXPECT_EQ(row.levelsCarried, 0);
    recordLevels(table, row, slots, 3);
    EXPECT_EQ(row.levelsCarried, 0xFF);
    EXPECT_EQ(row.levels, (frameLevels{3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
