// Which enumerated addresses the panel shows, and in what form.
#include <gtest/gtest.h>

#include <vector>

#include "panel/localips.h"

namespace {

TEST(keptAddress, table) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* kept;  // nullptr: left out
    } cases[] = {
        {"IPv4", {192, 168, 1, 20}, "192.168.1.20"},
        {"link-local IPv4 stays", {169, 254, 0, 1}, "169.254.0.1"},
        {"loopback", {127, 0, 0, 1}, nullptr},
        {"other loopback", {127, 255, 1, 2}, nullptr},
        {"128.0.0.1 is no loopback", {128, 0, 0, 1}, "128.0.0.1"},
        {"IPv4-mapped IPv6", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 5}, "10.0.0.5"},
        {"IPv4-mapped loopback", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, nullptr},
        {"IPv6 loopback", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, nullptr},
        {"IPv4-compatible (not mapped)", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 5}, nullptr},
        {"IPv6 link-local", {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 5}, nullptr},
        {"wrong length", {10, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        const auto kept = keptAddress(c.bytes);
        if (c.kept) {
            // Comparing two optionals makes a wrongly dropped address a plain test failure, with
            // no empty optional dereferenced.
            EXPECT_EQ(kept, std::optional<std::string>(c.kept)) << c.name;
        } else {
            EXPECT_FALSE(kept) << c.name;
        }
    }
}

}  // namespace
