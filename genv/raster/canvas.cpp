// The kit's rasteriser: boxes and bitmap text painted into the pixel buffer, and the
// geometry of each operation apart from its painting. gout draws through it.
#include "canvas.hpp"

#include "font.hpp"
#include "operations.hpp"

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

__attribute__((target("avx"))) void fill_avx(std::uint32_t* p, std::size_t stride, int rows, int n,
                                             std::uint32_t v) {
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
        if (i < n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 8), x);
        }
    }
}

using fill_function = void (*)(std::uint32_t*, std::size_t, int, int, std::uint32_t);
// Chosen while statics are initialised; the explicit init makes the CPU query safe there.
const fill_function fill_best = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? fill_avx : fill_sse2;
}();
#else
const auto fill_best = fill_plain;
#endif

} // namespace

void fill_rect(std::uint32_t* first, std::size_t stride, int rows, int n, std::uint32_t v) {
    fill_best(first, stride, rows, n, v);
}

void canvas::reset(int width, int height, pixel_layout layout) {
    if (width <= 0 || height <= 0) {
        width = height = 0;
    }
    width_ = width;
    height_ = height;
    layout_ = layout;
    pixels_.assign(std::size_t(width) * std::size_t(height), 0);
    pen_ = pen_state{width / 2, height / 2, 255, 255, 255};
}

namespace {

// An 8-bit component as the nearest value of a channel of `bits` bits, and back. For 8 to
// 16 bits the way back is exact, so blending can start from what a pixel holds.
std::uint32_t widen(unsigned v, int bits) {
    if (bits == 8) {
        return v;
    }
    const unsigned top = (1u << bits) - 1;
    return (v * top + 127) / 255;
}

unsigned narrow(std::uint32_t c, int bits) {
    if (bits == 8) {
        return c & 0xFF;
    }
    const unsigned top = (1u << bits) - 1;
    return ((c & top) * 255 + top / 2) / top;
}

} // namespace

std::uint32_t canvas::pixel(int r, int g, int b) const {
    return (widen(unsigned(r) & 0xFF, layout_.r_bits) << layout_.r_shift) |
           (widen(unsigned(g) & 0xFF, layout_.g_bits) << layout_.g_shift) |
           (widen(unsigned(b) & 0xFF, layout_.b_bits) << layout_.b_shift);
}

namespace {

// The pixels one axis of a box covers, and the pen's new place on that axis. The
// arithmetic is 64-bit so that sizes near INT_MIN or INT_MAX cannot overflow.
struct span {
    long long lo, hi, end;
};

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

rect canvas::box_area(pen_state& pen, int w, int h) const {
    if (w == 0 && h == 0) {
        return rect{};
    }
    const span x = axis(pen.x, w);
    const span y = axis(pen.y, h);
    if (x.lo < 0 || y.lo < 0 || x.hi >= width_ || y.hi >= height_) {
        return rect{};
    }
    pen.x = int(x.end);
    pen.y = int(y.end);
    return rect{int(x.lo), int(y.lo), int(x.hi), int(y.hi)};
}

rect canvas::text_area(pen_state& pen, const std::string& s) const {
    if (s.empty() || pen.y < font_baseline || pen.y > height_ - 5) {
        return rect{};
    }
    const long long end = pen.x + font_width * (long long)s.size();
    const rect area{pen.x, pen.y - font_baseline, int(std::min<long long>(end - 1, width_ - 1)),
                    pen.y - font_baseline + font_rows - 1};
    pen.x = int(std::min<long long>(end, width_ - 1));
    return area;
}

void canvas::fill(const rect& area, const rect& clip, const pen_state& at) {
    const rect r = intersection(area, clip);
    if (!r.empty()) {
        fill_rect(row(r.y0) + r.x0, std::size_t(width_), r.y1 - r.y0 + 1, r.x1 - r.x0 + 1,
                  pixel(int(at.r), int(at.g), int(at.b)));
    }
}

std::uint32_t canvas::blend(std::uint32_t old, const pen_state& pen, unsigned a) const {
    auto mix = [&](int shift, int bits, unsigned component) {
        const unsigned o = narrow(old >> shift, bits);
        return widen((o * (15 - a) + component * a) / 15, bits) << shift;
    };
    return mix(layout_.r_shift, layout_.r_bits, pen.r) |
           mix(layout_.g_shift, layout_.g_bits, pen.g) |
           mix(layout_.b_shift, layout_.b_bits, pen.b);
}

// Glyph pixels of coverage 15 replace what lies beneath, 0 keep it, others blend.
void canvas::paint_text(const pen_state& at, const std::string& s, const rect& clip,
                        const glyph_table& glyphs) {
    pen_state pen = at;
    const rect area = intersection(text_area(pen, s), clip);
    if (area.empty()) {
        return;
    }
    const std::uint32_t ink = pixel(int(at.r), int(at.g), int(at.b));
    const int top = at.y - font_baseline;
    const std::size_t first = std::size_t(area.x0 - at.x) / font_width;
    const std::size_t last = std::size_t(area.x1 - at.x) / font_width;
    for (std::size_t i = first; i <= last; ++i) {
        const int x0 = at.x + int(i) * font_width;
        const int c0 = std::max(0, area.x0 - x0), c1 = std::min(font_width - 1, area.x1 - x0);
        const auto& glyph = glyphs[static_cast<unsigned char>(s[i])];
        for (int r = area.y0 - top; r <= area.y1 - top; ++r) {
            const std::uint32_t bits = glyph[r] << (4 * c0);
            if (bits == 0) {
                continue;
            }
            std::uint32_t* p = row(top + r) + x0;
            std::uint32_t b = bits;
            for (int col = c0; col <= c1; ++col, b <<= 4) {
                const unsigned a = b >> 28;
                if (a == 15) {
                    p[col] = ink;
                } else if (a != 0) {
                    p[col] = blend(p[col], at, a);
                }
            }
        }
    }
}

// Here rather than beside the descriptions, so that the geometry and the painters inline.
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
