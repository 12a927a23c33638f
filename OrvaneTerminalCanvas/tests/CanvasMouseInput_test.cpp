#include "view/CanvasMouseInput.h"

#include <gtest/gtest.h>

using namespace orvane::canvas;

TEST(CanvasMouseInput, WheelRowsAccumulateTouchpadPixelsAndScrollThreeRowsANotch) {
    double acc = 0;
    // Touchpad: 3-pixel events with a 20-pixel cell keep accumulating, the fourth scrolls a row.
    for (double expected : {6.0, 12.0, 18.0}) {
        EXPECT_EQ(CanvasMouseInput::wheelRows(3, true, 20, acc), 0);
        EXPECT_DOUBLE_EQ(acc, expected);
    }
    EXPECT_EQ(CanvasMouseInput::wheelRows(3, true, 20, acc), 1);
    EXPECT_DOUBLE_EQ(acc, 4);
    // A wheel notch, however small its delta, is three rows either way.
    acc = 0;
    EXPECT_EQ(CanvasMouseInput::wheelRows(0.1, false, 20, acc), 3);
    EXPECT_EQ(CanvasMouseInput::wheelRows(-1, false, 20, acc), -3);
    EXPECT_EQ(CanvasMouseInput::wheelRows(1, false, 0, acc), 0);
}

TEST(CanvasMouseInput, AlternateScreenScrollSendsCursorKeys) {
    EXPECT_EQ(CanvasMouseInput::altScrollBytes(2, true), "\x1bOA\x1bOA");
    EXPECT_EQ(CanvasMouseInput::altScrollBytes(-1, false), "\x1b[B");
    EXPECT_EQ(CanvasMouseInput::altScrollBytes(0, true), "");
}
