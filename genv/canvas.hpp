// The kit's rasteriser: a pixel buffer with a pen, a colour, boxes and bitmap text.
// gout draws into one canvas and presents it through SDL; benchmarks use it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace genv {

// Where each 8-bit component sits inside a 32-bit pixel of the target surface.
struct pixel_layout {
    int r_shift = 16, g_shift = 8, b_shift = 0;
};

class canvas {
  public:
    // Makes a black width x height buffer with the pen at the centre and a white colour.
    // Sizes of 0 (or less) give an empty canvas on which nothing ever draws.
    void reset(int width, int height, pixel_layout layout = {});

    void move_to(int x, int y);
    void set_color(int r, int g, int b);
    void box(int w, int h);
    void text(const std::string& s);

    int width() const { return width_; }
    int height() const { return height_; }
    int pen_x() const { return pen_x_; }
    int pen_y() const { return pen_y_; }
    const std::uint32_t* row(int y) const { return &pixels_[std::size_t(y) * width_]; }
    std::uint32_t* row(int y) { return &pixels_[std::size_t(y) * width_]; }
    std::uint32_t pixel(int r, int g, int b) const;

  private:
    std::uint32_t blend(std::uint32_t old, unsigned coverage) const;

    std::vector<std::uint32_t> pixels_;
    int width_ = 0, height_ = 0;
    int pen_x_ = 0, pen_y_ = 0;
    unsigned r_ = 255, g_ = 255, b_ = 255;
    std::uint32_t pen_ = 0;
    pixel_layout layout_;
};

// Fills `rows` rows of n pixels, `stride` pixels apart, from `first` with value v, using
// the widest stores the CPU offers.
void fill_rect(std::uint32_t* first, std::size_t stride, int rows, int n, std::uint32_t v);

} // namespace genv
