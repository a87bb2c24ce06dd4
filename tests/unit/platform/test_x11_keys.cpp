// Which key an X key code of the digit row names, whatever the layout makes of it.

#include "platform/x11/cX11Keys.h"

#include <gtest/gtest.h>

namespace snipvault {
namespace {

    TEST(X11Keys, DigitRowKeyCodesNameTheirDigitInEveryLayout)
    {
        const struct {
            uint32_t mKeyCode;
            uint32_t mKey;
        } cases[] = {
            { 10, 0x31 }, // 1
            { 16, 0x37 }, // 7, also when Shift made it "&"
            { 18, 0x39 }, // 9
            { 19, 0x30 }, // 0 comes last in the row
            { 9, 0 }, // Escape
            { 20, 0 }, // the key right of 0
            { 45, 0 }, // K: letters come from the key event itself
            { 79, 0 }, // keypad 7
            { 0, 0 },
        };
        for (const auto& c : cases) {
            EXPECT_EQ(DigitRowKey(c.mKeyCode), c.mKey) << c.mKeyCode;
        }
    }

} // namespace
} // namespace snipvault
