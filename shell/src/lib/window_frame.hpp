#pragma once
// Geometry of the frameless window's own frame, free of toolkit types: where a press resizes
// the window, and where it must reach the page instead.
#include <optional>

namespace tamsa {

enum class frame_edge { north_west, north, north_east, west, east, south_west, south, south_east };

// The outermost pixels of the page act as the resize border the window manager no longer draws.
inline constexpr double resize_border = 5;
// The page's title bar and its three 38 px buttons in the top-right corner: presses there are
// clicks, never resizes.
inline constexpr double title_bar_height = 24;
inline constexpr double title_bar_buttons_width = 3 * 38;
// The thin line drawn around the page so the frameless window stands apart from what is behind it.
inline constexpr int frame_border_width = 1;

// The edge a press at (x, y) of a page of size w × h resizes, if any.
std::optional<frame_edge> resize_edge_at(double x, double y, double w, double h);

} // namespace tamsa
