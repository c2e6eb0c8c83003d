// The settings document: its exact bytes for each merge rule, with and without the start with Windows.
#include "panel/settingsdoc.h"

#include <gtest/gtest.h>

namespace {

TEST(settingsDocument, bytes) {
    EXPECT_EQ(settingsDocument({mergeRule::htp}), "{\"merge\":\"htp\"}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp}), "{\"merge\":\"ltp\"}\n");
    // The start with Windows only where it applies.
    EXPECT_EQ(settingsDocument({mergeRule::htp, true}), "{\"merge\":\"htp\",\"startWithWindows\":true}\n");
    EXPECT_EQ(settingsDocument({mergeRule::ltp, false}), "{\"merge\":\"ltp\",\"startWithWindows\":false}\n");
}

}  // namespace
