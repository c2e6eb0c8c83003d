#include <gtest/gtest.h>

#include "state/settings_scan.h"

TEST(scanCfgJson, firstValueOnlyStopsAfterTheFirstValue) {
    const auto scan = scanCfgJson(R"({"universe":3} trailing garbage)", true);
    ASSERT_TRUE(scan.valid);
    ASSERT_EQ(scan.members.size(), 1u);
    EXPECT_EQ(scan.members[0].number, 3);
    EXPECT_FALSE(scanCfgJson(R"({"universe":3} trailing garbage)", false).valid);
    EXPECT_FALSE(scanCfgJson(R"({"universe":3)", true).valid) << "cut off";
    EXPECT_FALSE(scanCfgJson("", true).valid);
    EXPECT_TRUE(scanCfgJson("null", true).null);
}
