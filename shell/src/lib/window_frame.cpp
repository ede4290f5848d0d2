/*
 * Maps a point on the page to the frame edge that a press there resizes, keeping the title-bar
 * buttons clickable.
 */
#include "window_frame.hpp"

namespace tamsa {

std::optional<frame_edge> resize_edge_at(double x, double y, double w, double h) {
    // The button area wins even inside the border: on a 1000-wide page, (998, 2) returns nullopt
    // rather than north_east.
    if (x >= w - title_bar_buttons_width && y < title_bar_height) return std::nullopt;
    const bool left = x < resize_border, right = x >= w - resize_border;
    const bool top = y < resize_border, bottom = y >= h - resize_border;
    // Corners are tested before sides, so (2, 3) on a 1000 × 600 page is in both the top and left
    // bands and yields north_west.
    if (top && left) return frame_edge::north_west;
    if (top && right) return frame_edge::north_east;
    if (bottom && left) return frame_edge::south_west;
    if (bottom && right) return frame_edge::south_east;
    if (top) return frame_edge::north;
    if (bottom) return frame_edge::south;
    if (left) return frame_edge::west;
    if (right) return frame_edge::east;
    return std::nullopt;
}

} // namespace tamsa
