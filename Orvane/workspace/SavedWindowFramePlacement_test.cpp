/*
 * Drives one table of frames through fitted() against three fixed screens, two of which share the
 * name HDMI-1. The cases cover how a screen is chosen, when the origin is kept and when the frame
 * is centred. The saved screen name is expected back unchanged, even when no such screen exists.
 */
#include "workspace/SavedWindowFramePlacement.h"

#include <gtest/gtest.h>

using namespace orvane;
using Screen = SavedWindowFramePlacement::Screen;

TEST(SavedWindowFramePlacement, FitsTheFrameToAScreenThatExists) {
    const std::vector<Screen> screens = {{"DP-1", 0, 0, 1600, 1000}, {"HDMI-1", 1600, 0, 1280, 1000},
                                         {"HDMI-1", 3000, 0, 800, 600}};
    // The current field is an index into screens, and what becomes the trace text that names a
    // failing case.
    struct Case {
        const char* what;
        SavedWindowFrame frame;
        std::optional<std::size_t> current;
        SavedWindowFrame want;
    };
    // Centring worked through for the duplicate name: the first HDMI-1 starts at 1600 and is 1280
    // by 1000, so a 400 by 400 frame goes to x = 1600 + (1280 - 400) / 2 = 2040 and y = 300.
    const Case cases[] = {
        {"inside its named screen: unchanged", {1700, 100, 800, 600, "HDMI-1"}, 0, {1700, 100, 800, 600, "HDMI-1"}},
        {"screen gone and off the current one: centred there",
         {5000, 3000, 800, 600, "DP-9"}, 0, {400, 200, 800, 600, "DP-9"}},
        {"partly on screen: origin kept, size cut", {1000, 500, 2000, 900, "DP-1"}, 1, {1000, 500, 1600, 900, "DP-1"}},
        {"two screens of one name: the first", {-2000, 0, 400, 400, "HDMI-1"}, 0, {2040, 300, 400, 400, "HDMI-1"}},
        {"no name and no current screen: the main one", {-900, -900, 400, 300, std::nullopt}, std::nullopt,
         {600, 350, 400, 300, std::nullopt}},
        {"larger than the screen it is centred on", {9000, 0, 3000, 2000, std::nullopt}, 1,
         {740, -500, 1280, 1000, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SavedWindowFramePlacement::fitted(c.frame, screens, c.current), c.want);
    }
    EXPECT_EQ(SavedWindowFramePlacement::fitted({5, 5, 10, 10, std::nullopt}, {}, std::nullopt),
              (SavedWindowFrame{5, 5, 10, 10, std::nullopt}))
        << "without screens the frame is left as it is";
}
