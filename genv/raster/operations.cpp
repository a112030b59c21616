// The part of the drawing operations' description that is not inline: whether the built-in
// face's glyphs cover their pixels wholly, which text's overwriting depends on, and the
// canvas drawing an operation at once.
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

void canvas::draw(const drawing_operation& op) {
    std::visit(
        [this](const auto& o) {
            using Op = std::decay_t<decltype(o)>;
            const pen_state at = pen_;
            const rect area = operation<Op>::place(*this, o, pen_);
            operation<Op>::paint(*this, o, area, at, area);
        },
        op);
}

} // namespace genv
