// Fuzz target: bytes become the kit's drawing operations, refresh and open, with any int
// and any byte. After every refresh the presented frame must equal a plain model
// of the documented semantics, so no operation may touch a pixel it does not own.
// Run with SDL_VIDEODRIVER=dummy.
#include "bytes.hpp"
#include "font.hpp"
#include "graphics.hpp"
#include "operations.hpp"
#include "support.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace genv;

namespace {

// A plain software copy of the window: its size, pixels, pen position and colour. Each operation
// goes both to `gout` and to the matching `apply` here, and `check` compares the two pixel by
// pixel after a refresh.
struct model {
    int w = 0, h = 0;
    bool open = false;
    std::vector<std::uint32_t> px; // 0xRRGGBB
    int pen_x = 0, pen_y = 0;
    unsigned r = 255, g = 255, b = 255;

    void reset(int width, int height) {
        w = width;
        h = height;
        open = true;
        px.assign(std::size_t(w) * h, 0);
        pen_x = w / 2;
        pen_y = h / 2;
        r = g = b = 255;
    }
    void apply(const move_to& m) {
        // A move with either coordinate outside is ignored whole, so the pen is always on a pixel
        // while the window is open.
        if (open && m.x >= 0 && m.x < w && m.y >= 0 && m.y < h) {
            pen_x = m.x;
            pen_y = m.y;
        }
    }
    void apply(const color& c) {
        // Only the low eight bits count: 256 becomes 0 and -1 becomes 255.
        r = unsigned(c.r) & 0xFF;
        g = unsigned(c.g) & 0xFF;
        b = unsigned(c.b) & 0xFF;
    }
    void apply(const box& a) {
        const int bw = a.w, bh = a.h;
        // Only a box with both sides zero draws nothing; with one side zero it is still a line one
        // pixel thick.
        if (!open || (bw == 0 && bh == 0)) {
            return;
        }
        // The first and last pixel covered along one axis, and where the pen ends. From 10, size 3
        // covers 10 to 12 and ends on 12, size -3 covers 8 to 10 and ends on 8, and size 0 covers
        // 10 alone. The sums are long long because sizes near the ends of the int range would
        // overflow int.
        auto span = [](long long p, long long s, long long& lo, long long& hi, long long& end) {
            lo = s > 0 ? p : s < 0 ? p + s + 1 : p;
            hi = s > 0 ? p + s - 1 : p;
            end = s > 0 ? hi : lo;
        };
        long long x0, x1, xe, y0, y1, ye;
        span(pen_x, bw, x0, x1, xe);
        span(pen_y, bh, y0, y1, ye);
        // A box that does not fit whole is dropped, not clipped, and the pen stays put.
        if (x0 < 0 || y0 < 0 || x1 >= w || y1 >= h) {
            return;
        }
        for (long long y = y0; y <= y1; ++y) {
            for (long long x = x0; x <= x1; ++x) {
                px[std::size_t(y) * w + std::size_t(x)] = r << 16 | g << 8 | b;
            }
        }
        pen_x = int(xe);
        pen_y = int(ye);
    }
    void apply(const text& t) {
        const std::string& s = t.s;
        // Glyph rows start 13 above the pen, so a window lower than 18 pixels takes no text at
        // all.
        if (!open || s.empty() || pen_y < 13 || pen_y > h - 5) {
            return;
        }
        for (std::size_t i = 0; i < s.size() && pen_x + 8 * (long long)i < w; ++i) {
            const auto& glyph = font_glyphs[static_cast<unsigned char>(s[i])];
            for (int row = 0; row < font_rows; ++row) {
                for (int col = 0; col < font_width; ++col) {
                    const long long x = pen_x + 8 * (long long)i + col;
                    // Four bits of coverage per pixel, the leftmost in the highest bits: column 0
                    // is read from bits 28 to 31, column 1 from 24 to 27.
                    const unsigned a = (glyph[row] >> (28 - 4 * col)) & 0xF;
                    if (x >= w || a == 0) {
                        continue;
                    }
                    std::uint32_t& p = px[std::size_t(pen_y - 13 + row) * w + std::size_t(x)];
                    auto mix = [&](int shift, unsigned pen) {
                        // Blends in fifteenths, rounding down: pen 200 over 0 at coverage 7 gives
                        // 1400 / 15 = 93.
                        return ((((p >> shift) & 0xFF) * (15 - a) + pen * a) / 15) << shift;
                    };
                    p = mix(16, r) | mix(8, g) | mix(0, b);
                }
            }
        }
        // Characters cut off at the right edge still advance the pen, but no further than the last
        // column: in a width of 40, three characters from 20 end at 39, not 44.
        pen_x = int(std::min<long long>(pen_x + 8 * (long long)s.size(), w - 1));
    }
};

// Each operation's arguments from the bytes, read in this order.
move_to read(operation_type<move_to>, byte_reader& in) {
    // Separate statements fix the reading order, which C++ leaves open between the arguments of
    // one call.
    const int x = in.integer();
    const int y = in.integer();
    return move_to(x, y);
}
color read(operation_type<color>, byte_reader& in) {
    const int r = in.integer();
    const int g = in.integer();
    const int b = in.integer();
    return color(r, g, b);
}
box read(operation_type<box>, byte_reader& in) {
    const int w = in.integer();
    const int h = in.integer();
    return box(w, h);
}
text read(operation_type<text>, byte_reader& in) {
    return text(in.text());
}

void check(const model& m) {
    if (!m.open) {
        return;
    }
    SDL_Surface* s = SDL_GetVideoSurface();
    if (s->w != m.w || s->h != m.h) {
        std::fprintf(stderr, "surface %dx%d, model %dx%d\n", s->w, s->h, m.w, m.h);
        std::abort();
    }
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            const rgb c = screen_at(x, y);
            const std::uint32_t got = std::uint32_t(c.r) << 16 | c.g << 8 | c.b;
            if (got != m.px[std::size_t(y) * m.w + x]) {
                std::fprintf(stderr, "pixel (%d, %d) is %06X, expected %06X\n", x, y, got,
                             m.px[std::size_t(y) * m.w + x]);
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    model m;
    if (!gout.open(40, 30)) {
        std::abort();
    }
    m.reset(40, 30);
    while (!in.empty()) {
        // A byte chooses each drawing operation, then a refresh, then an open.
        const std::size_t choice = in.byte() % (operation_count + 2);
        if (choice < operation_count) {
            with_kind(choice, [&](auto type) {
                // Input may run out midway; the reader then gives zero bytes, which `integer`
                // turns into -60.
                const auto op = read(type, in);
                gout << op;
                m.apply(op);
            });
        } else if (choice == operation_count) {
            gout << refresh;
            check(m);
        } else {
            // Re-opening with small sizes, zero included.
            const unsigned w = in.byte() % 48, h = in.byte() % 40;
            const bool ok = gout.open(w, h);
            if (ok != (w > 0 && h > 0)) {
                std::abort();
            }
            if (ok) {
                m.reset(int(w), int(h));
            } else {
                // Pixel checks stop until an open succeeds; drawing on the closed window must
                // merely not crash.
                m.open = false;
                gout << move_to(0, 0) << box(3, 3) << text("x") << refresh;
            }
        }
    }
    // Covers the operations drawn since the last refresh.
    gout << refresh;
    check(m);
    return 0;
}
