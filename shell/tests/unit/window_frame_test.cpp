// Where a press on the frameless window resizes it, and where it stays a click for the page.
#include <gtest/gtest.h>

#include "window_frame.hpp"

namespace {

using tamsa::frame_edge;

TEST(WindowFrame, OuterPixelsResizeExceptUnderTheTitleBarButtons) {
    constexpr double w = 1398, h = 798;
    const struct {
        double x, y;
        std::optional<frame_edge> edge;
    } cases[] = {
        {0, 0, frame_edge::north_west},
        {600, 0, frame_edge::north},  // above the drag region: still a resize
        {600, 4.9, frame_edge::north},
        {600, 5, std::nullopt},
        {0, 400, frame_edge::west},
        {w - 1, 400, frame_edge::east},
        {w - 1, 24, frame_edge::east},  // the right edge just below the title bar
        {0, h - 1, frame_edge::south_west},
        {600, h - 1, frame_edge::south},
        {w - 1, h - 1, frame_edge::south_east},
        // The minimize, maximize and close buttons: their top and the close button's right edge.
        {w - 3 * 38, 0, std::nullopt},
        {w - 20, 2, std::nullopt},
        {w - 1, 0, std::nullopt},
        {w - 1, 23.9, std::nullopt},
        {w - 3 * 38 - 1, 0, frame_edge::north},  // just left of the buttons
    };
    for (const auto& c : cases)
        EXPECT_EQ(tamsa::resize_edge_at(c.x, c.y, w, h), c.edge) << "at " << c.x << "," << c.y;
}

} // namespace
