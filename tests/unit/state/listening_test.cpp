// Which interface a network choice names, and which datagrams it takes.
#include "state/listening.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

ifaceAddress v4(std::initializer_list<std::uint8_t> a, const char* name, std::uint32_t index, bool up = true) {
    ifaceAddress e;
    std::copy(a.begin(), a.end(), e.octets.begin());
    e.length = 4;
    e.up = up;
    e.name = name;
    e.index = index;
    return e;
}

TEST(resolveScope, cases) {
    ifaceAddress v6;
    v6.length = 16;
    v6.up = true;
    v6.name = "eth2";
    v6.index = 4;
    const std::vector<ifaceAddress> laptop = {v4({127, 0, 0, 1}, "lo", 1), v4({10, 0, 0, 5}, "eth0", 2),
                                              v4({192, 168, 1, 20}, "Wi-Fi", 3), v6,
                                              v4({10, 9, 0, 1}, "eth3", 5, false)};
    const struct {
        const char* what;
        networkChoice choice;
        listenScope want;
    } cases[] = {
        {"every network", {}, {.all = true}},
        {"by name", {"Wi-Fi", "192.168.1.20"}, {.all = false, .present = true, .index = 3}},
        {"by name, the address changed since", {"eth0", "10.0.0.99"}, {.all = false, .present = true, .index = 2}},
        {"renamed: by address", {"Ethernet 2", "10.0.0.5"}, {.all = false, .present = true, .index = 2}},
        {"down", {"eth3", "10.9.0.1"}, {.all = false, .present = false, .index = 5}},
        {"IPv6 only", {"eth2", "10.0.0.7"}, {.all = false, .present = false, .index = 0}},
        {"gone", {"usb0", "172.16.0.2"}, {.all = false, .present = false, .index = 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveScope(c.choice, laptop), c.want) << c.what;
}

TEST(inScope, everyNetworkTakesAllAChosenOneItsOwn) {
    EXPECT_TRUE(inScope({}, 0));
    EXPECT_TRUE(inScope({}, 7));
    const listenScope eth0{.all = false, .present = true, .index = 2};
    EXPECT_TRUE(inScope(eth0, 2));
    EXPECT_FALSE(inScope(eth0, 3));
    EXPECT_FALSE(inScope(eth0, 0)) << "an arrival the system did not report";
    EXPECT_FALSE(inScope({.all = false, .present = false, .index = 2}, 2)) << "a network that is not there";
}

}  // namespace
