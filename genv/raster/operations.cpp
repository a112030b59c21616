// The part of the drawing operations' description that is not inline: whether the built-in
// face's glyphs cover their pixels wholly, which text's overwriting depends on.
#include "operations.hpp"

namespace genv {

bool ops_detail::glyphs_opaque() {
    for (const auto& glyph : font_glyphs) {
        for (std::uint32_t row : glyph) {
            for (int col = 0; col < font_width; ++col, row <<= 4) {
                const unsigned a = row >> 28;
                if (a != 0 && a != 15) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace genv
