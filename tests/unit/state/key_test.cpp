#include <gtest/gtest.h>

#include "state/state.h"

TEST(keyPattern, table) {
    const std::string ten(10, 'a'), eighty(80, 'Z');
    const struct {
        std::string key;
        bool valid;
    } cases[] = {
        {"", false},
        {"tlb_" + std::string(9, 'a'), false},
        {"tlb_" + ten, true},
        {"tlb_" + eighty, true},
        {"tlb_" + eighty + "a", false},
        {"tlb_Az09_-Az09_-", true},
        {"TLB_" + ten, false},
        {"tlb_" + ten + "\n", false},
        {"\ntlb_" + ten, false},
        {"tlb_" + ten + ".", false},
        {"tlb_abc.defghijk", false},
        {" tlb_" + ten, false},
        {"tlb_" + ten + " ", false},
        {"tlb_abcdefghi\xC3\xA9", false},
        {"xtlb_" + ten, false},
        {std::string("tlb_abcdefghij\0k", 16), false},
    };
    for (const auto& c : cases) EXPECT_EQ(keyValid(c.key), c.valid) << '"' << c.key << '"';
}
