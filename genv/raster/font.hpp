// The kit's built-in bitmap face: 256 glyphs of 8 x 17 cells in Latin-1 order.
// Used by the rasteriser's text operation; the table itself is generated.
#pragma once

#include <cstdint>

namespace genv {

constexpr int font_width = 8;
constexpr int font_rows = 17;
// Cell row of the baseline: the cell spans 13 rows above it and 3 below it.
constexpr int font_baseline = 13;

// Each row holds eight 4-bit coverages, the leftmost column in the highest nibble.
extern const std::uint32_t font_glyphs[256][font_rows];

} // namespace genv
