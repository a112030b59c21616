// The kit's rasteriser: a pixel buffer with a pen, a colour, boxes and bitmap text, and
// the geometry of each operation apart from its painting, so that a frame can be
// repainted only where it changed. gout draws through it; benchmarks use it directly.
#pragma once

#include "font.hpp"
#include "graphics.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace genv {

// Where each component sits inside a 32-bit pixel of the target surface, and how many bits
// its channel has (8 to 16). The kit's 8-bit components are spread over the channel's whole
// range, so that 255 is always the brightest value a 10-bit channel can hold.
struct pixel_layout {
    int r_shift = 16, g_shift = 8, b_shift = 0;
    int r_bits = 8, g_bits = 8, b_bits = 8;
};

// Columns x0..x1 and rows y0..y1, both ends included; empty when x0 > x1 or y0 > y1.
struct rect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x0 > x1 || y0 > y1; }
    bool operator==(const rect& o) const {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
};
inline rect intersection(const rect& a, const rect& b) {
    return rect{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
                a.y1 < b.y1 ? a.y1 : b.y1};
}
// The smallest rectangle holding both; both must be non-empty.
inline rect bounding(const rect& a, const rect& b) {
    return rect{a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
                a.y1 > b.y1 ? a.y1 : b.y1};
}

// A face of 256 glyphs of font_width x font_rows cells, in the layout of the built-in one
// (font.hpp): each row eight 4-bit coverages, the leftmost column in the highest nibble.
using glyph_table = std::uint32_t[256][font_rows];

// The pen's position and colour (components already cut to 8 bits).
struct pen_state {
    int x = 0, y = 0;
    unsigned r = 255, g = 255, b = 255;
    bool operator==(const pen_state& o) const {
        return x == o.x && y == o.y && r == o.r && g == o.g && b == o.b;
    }
};

class canvas {
  public:
    // Makes a black width x height buffer with the pen at the centre and a white colour.
    // Sizes of 0 (or less) give an empty canvas on which nothing ever draws.
    void reset(int width, int height, pixel_layout layout = {});

    // Draws a drawing operation of graphics.hpp from the pen, which it moves on, as
    // operations.hpp describes it.
    void draw(const drawing_operation& op);

    // What the drawing operations do to the pen, and which pixels they cover (empty when
    // they draw nothing), without painting; operations.hpp draws them with these.
    pen_state moved(pen_state pen, int x, int y) const {
        if (x >= 0 && x < width_ && y >= 0 && y < height_) {
            pen.x = x;
            pen.y = y;
        }
        return pen;
    }
    static pen_state coloured(pen_state pen, int r, int g, int b) {
        pen.r = unsigned(r) & 0xFF;
        pen.g = unsigned(g) & 0xFF;
        pen.b = unsigned(b) & 0xFF;
        return pen;
    }
    rect box_area(pen_state& pen, int w, int h) const;
    rect text_area(pen_state& pen, const std::string& s) const;

    // Paints a box's or a text's pixels, drawn from pen `at`, inside `clip` only. The kit's
    // text is in the built-in face, font_glyphs; coverages between 0 and 15 blend with
    // what lies beneath as (old x (15 - a) + pen x a) / 15 on each 8-bit component.
    void fill(const rect& area, const rect& clip, const pen_state& at);
    void paint_text(const pen_state& at, const std::string& s, const rect& clip,
                    const glyph_table& glyphs);

    pen_state state() const { return pen_; }
    void set_state(const pen_state& pen) { pen_ = pen; }
    rect bounds() const { return rect{0, 0, width_ - 1, height_ - 1}; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint32_t* row(int y) const { return &pixels_[std::size_t(y) * width_]; }
    std::uint32_t* row(int y) { return &pixels_[std::size_t(y) * width_]; }
    std::uint32_t pixel(int r, int g, int b) const;

  private:
    std::uint32_t blend(std::uint32_t old, const pen_state& pen, unsigned coverage) const;

    std::vector<std::uint32_t> pixels_;
    int width_ = 0, height_ = 0;
    pen_state pen_;
    pixel_layout layout_;
};

// Fills `rows` rows of n pixels, `stride` pixels apart, from `first` with value v, using
// the widest stores the CPU offers.
void fill_rect(std::uint32_t* first, std::size_t stride, int rows, int n, std::uint32_t v);

} // namespace genv
