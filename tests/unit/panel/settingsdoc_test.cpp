// The settings document: its exact bytes for each merge rule.
#include "panel/settingsdoc.h"

#include <gtest/gtest.h>

namespace {

TEST(settingsDocument, bytes) {
    EXPECT_EQ(settingsDocument({mergeRule::htp}), "{\"merge\":\"htp\"}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp}), "{\"merge\":\"ltp\"}\n");
}

}  // namespace
