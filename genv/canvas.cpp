/*
 * Draws solid boxes and bitmap text into an in-memory pixel buffer, starting at a pen that each
 * successful drawing moves on. Setting a colour packs it once, in the buffer's component order,
 * into the value that boxes and fully covered glyph pixels store directly; partly covered ones are
 * mixed with what lies beneath. Bounds are checked before any pixel is touched, since the fill
 * routines check none.
 */
#include "canvas.hpp"

#include "font.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace genv {

namespace {

// The board's boxes are short (28 to 30 pixels) and many, so the row loop lives inside
// the fill and each row is a few whole-register stores, the last one overlapping the
// previous instead of a scalar tail.
void fill_plain(std::uint32_t* p, std::size_t stride, int rows, int n, std::uint32_t v) {
    for (int y = 0; y < rows; ++y, p += stride) {
        for (int i = 0; i < n; ++i) {
            p[i] = v;
        }
    }
}

#if defined(__x86_64__) && defined(__SSE2__)
void fill_sse2(std::uint32_t* p, std::size_t stride, int rows, int n, std::uint32_t v) {
    // A whole-register store would write past a row this narrow.
    if (n < 4) {
        fill_plain(p, stride, rows, n, v);
        return;
    }
    const __m128i x = _mm_set1_epi32(int(v));
    for (int y = 0; y < rows; ++y, p += stride) {
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), x);
        }
        if (i < n) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), x);
        }
    }
}

// The attribute permits AVX in this function alone, so it may be called only after the CPU check
// below.
__attribute__((target("avx"))) void fill_avx(std::uint32_t* p, std::size_t stride, int rows,
                                               int n, std::uint32_t v) {
    if (n < 8) {
        fill_sse2(p, stride, rows, n, v);
        return;
    }
    const __m256i x = _mm256_set1_epi32(int(v));
    for (int y = 0; y < rows; ++y, p += stride) {
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), x);
        }
        // With n = 30, three stores cover pixels 0 to 23 and this one covers 22 to 29; the
        // rewritten pixels get the same value.
        if (i < n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 8), x);
        }
    }
}

using fill_function = void (*)(std::uint32_t*, std::size_t, int, int, std::uint32_t);
// Chosen once during static initialisation, so no fill may run before that.
const fill_function fill_best = __builtin_cpu_supports("avx") ? fill_avx : fill_sse2;
#else
const auto fill_best = fill_plain;
#endif

} // namespace

void fill_rect(std::uint32_t* first, std::size_t stride, int rows, int n, std::uint32_t v) {
    fill_best(first, stride, rows, n, v);
}

void canvas::reset(int width, int height, pixel_layout layout) {
    // One bad dimension empties both, so width and height are either both positive or both zero.
    if (width <= 0 || height <= 0) {
        width = height = 0;
    }
    width_ = width;
    height_ = height;
    layout_ = layout;
    pixels_.assign(std::size_t(width) * std::size_t(height), 0);
    pen_x_ = width / 2;
    pen_y_ = height / 2;
    // Must follow the layout assignment, because the packed pen value depends on the shifts.
    set_color(255, 255, 255);
}

std::uint32_t canvas::pixel(int r, int g, int b) const {
    return (std::uint32_t(r & 0xFF) << layout_.r_shift) |
           (std::uint32_t(g & 0xFF) << layout_.g_shift) |
           (std::uint32_t(b & 0xFF) << layout_.b_shift);
}

// A target outside the canvas is ignored and the pen stays where it was.
void canvas::move_to(int x, int y) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) {
        pen_x_ = x;
        pen_y_ = y;
    }
}

void canvas::set_color(int r, int g, int b) {
    r_ = unsigned(r) & 0xFF;
    g_ = unsigned(g) & 0xFF;
    b_ = unsigned(b) & 0xFF;
    pen_ = pixel(int(r_), int(g_), int(b_));
}

namespace {

// The pixels one axis of a box covers, and the pen's new place on that axis. The
// arithmetic is 64-bit so that sizes near INT_MIN or INT_MAX cannot overflow.
struct span {
    long long lo, hi, end;
};

// From pen 10, size 5 covers 10 to 14 and ends at 14, size -5 covers 6 to 10 and ends at 6; size 0
// still covers the pen's own pixel, so a box of 5 by 0 is a line.
span axis(int pen, int size) {
    const long long p = pen;
    if (size > 0) {
        return {p, p + size - 1, p + size - 1};
    }
    if (size < 0) {
        return {p + size + 1, p, p + size + 1};
    }
    return {p, p, p};
}

} // namespace

void canvas::box(int w, int h) {
    if (w == 0 && h == 0) {
        return;
    }
    const span x = axis(pen_x_, w);
    const span y = axis(pen_y_, h);
    // A box that does not fit entirely is dropped, not clipped, and the pen stays put. This also
    // rejects every box on an empty canvas.
    if (x.lo < 0 || y.lo < 0 || x.hi >= width_ || y.hi >= height_) {
        return;
    }
    fill_rect(row(int(y.lo)) + x.lo, std::size_t(width_), int(y.hi - y.lo + 1),
              int(x.hi - x.lo + 1), pen_);
    pen_x_ = int(x.end);
    pen_y_ = int(y.end);
}

// Coverage a runs from 0 (old pixel kept) to 15 (pen colour): old 0, pen 255 and a = 5 give 85.
std::uint32_t canvas::blend(std::uint32_t old, unsigned a) const {
    auto mix = [&](int shift, unsigned pen) {
        const unsigned o = (old >> shift) & 0xFF;
        return std::uint32_t((o * (15 - a) + pen * a) / 15) << shift;
    };
    return mix(layout_.r_shift, r_) | mix(layout_.g_shift, g_) | mix(layout_.b_shift, b_);
}

void canvas::text(const std::string& s) {
    const int y = pen_y_;
    // The pen's y is the baseline. Text too close to the top or bottom edge is skipped whole,
    // while at the right edge it is cut off by pixel column.
    if (s.empty() || y < font_baseline || y > height_ - 5) {
        return;
    }
    const int top = y - font_baseline;
    long long x = pen_x_;
    // Unsigned, so that bytes above 127 do not become negative glyph indices.
    for (const unsigned char c : s) {
        if (x >= width_) {
            break;
        }
        const int x0 = int(x);
        const int columns = std::min(font_width, width_ - x0);
        for (int r = 0; r < font_rows; ++r) {
            std::uint32_t bits = font_glyphs[c][r];
            if (bits == 0) {
                continue;
            }
            std::uint32_t* p = row(top + r) + x0;
            // Each glyph row packs four bits of coverage per column, leftmost in the highest bits.
            for (int col = 0; col < columns; ++col, bits <<= 4) {
                const unsigned a = bits >> 28;
                if (a == 15) {
                    p[col] = pen_;
                } else if (a != 0) {
                    p[col] = blend(p[col], a);
                }
            }
        }
        x += font_width;
    }
    // The pen advances by the full string's width even if drawing stopped early, but is held at
    // the last column so that it stays inside the canvas.
    pen_x_ = int(std::min<long long>(pen_x_ + font_width * (long long)s.size(), width_ - 1));
}

} // namespace genv
