// Pictures of the window for comparing frames pixel by pixel: built by tests as the frame
// is expected to look, or read back from a surface or an X server, and written as PNG.
// Used by every drawing test, the end-to-end driver and the icon generator; no test
// framework (picture_check.hpp compares them in tests).
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const rgb& c);

constexpr rgb black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255};

struct picture {
    int width = 0, height = 0;
    std::vector<rgb> pixels;

    picture() = default;
    picture(int w, int h, rgb fill = black);
    rgb at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    // Fills columns x0..x1 and rows y0..y1, both ends included.
    void fill(int x0, int y0, int x1, int y1, rgb c);
    // Inks the built-in font's glyphs with the first cell at column x and baseline y.
    void text(int x, int y, const std::string& s, rgb c);
    bool operator==(const picture& o) const {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
};

// The picture enlarged `factor` times each way, every pixel a factor x factor block.
picture scaled(const picture& p, int factor);

// Writes an RGB PNG; false when the file cannot be written.
bool write_png(const picture& p, const std::string& path);
