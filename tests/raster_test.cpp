// The kit's raster without a window: how the canvas writes components into the pixel
// layouts a window system may hand it.
#include "canvas.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

using namespace genv;

namespace {

// Channels of 8 to 16 bits: a component v is the channel's nearest value to v / 255 of its
// range (255 the brightest it holds), and text over a box reads back as on 8 bits.
struct channel_case {
    const char* name;
    pixel_layout layout;
};

void PrintTo(const channel_case& c, std::ostream* os) {
    *os << c.name;
}

class Channels : public ::testing::TestWithParam<channel_case> {};

unsigned channel(std::uint32_t p, int shift, int bits) {
    return (p >> shift) & ((1u << bits) - 1);
}

// Components and the channel values they become, worked out by hand: v x 1023 / 255
// rounded to the nearest on 10 bits (128 -> 513.5 -> 514), exactly v x 257 on 16 bits.
struct known_value {
    int component;
    unsigned at8, at10, at16;
};
constexpr known_value known_values[] = {
    {0, 0, 0, 0},
    {1, 1, 4, 257},
    {64, 64, 257, 16448},
    {128, 128, 514, 32896},
    {200, 200, 802, 51400},
    {254, 254, 1019, 65278},
    {255, 255, 1023, 65535},
};

unsigned known_at(const known_value& k, int bits) {
    return bits == 8 ? k.at8 : bits == 10 ? k.at10 : k.at16;
}

TEST_P(Channels, components_span_the_whole_range_and_text_matches_eight_bits) {
    const pixel_layout l = GetParam().layout;
    canvas c;
    c.reset(16, 16, l);
    for (const known_value& k : known_values) {
        c.move_to(0, 0);
        c.set_color(k.component, k.component, k.component);
        c.box(1, 1);
        const std::uint32_t p = c.row(0)[0];
        ASSERT_EQ(channel(p, l.r_shift, l.r_bits), known_at(k, l.r_bits)) << "red " << k.component;
        ASSERT_EQ(channel(p, l.g_shift, l.g_bits), known_at(k, l.g_bits))
            << "green " << k.component;
        ASSERT_EQ(channel(p, l.b_shift, l.b_bits), known_at(k, l.b_bits)) << "blue " << k.component;
        ASSERT_EQ(c.pixel(k.component, k.component, k.component), p) << k.component;
    }

    // The same text over the same background on both surfaces: every pixel of the wide
    // one is the wide pixel of the 8-bit one's components.
    canvas eight;
    eight.reset(80, 24);
    c.reset(80, 24, l);
    for (canvas* on : {&eight, &c}) {
        on->set_color(40, 200, 120);
        on->move_to(0, 0);
        on->box(80, 24);
        on->set_color(250, 30, 90);
        on->move_to(2, 16);
        on->text("Agx&%@W");
    }
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t want = eight.row(y)[x];
            ASSERT_EQ(c.row(y)[x],
                      c.pixel(int(want >> 16 & 0xFF), int(want >> 8 & 0xFF), int(want & 0xFF)))
                << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Raster, Channels,
    ::testing::Values(channel_case{"eight_bits", pixel_layout{16, 8, 0, 8, 8, 8}},
                      channel_case{"eight_bits_bgr", pixel_layout{0, 8, 16, 8, 8, 8}},
                      channel_case{"ten_bits", pixel_layout{20, 10, 0, 10, 10, 10}},
                      channel_case{"ten_bits_bgr", pixel_layout{0, 10, 20, 10, 10, 10}},
                      channel_case{"sixteen_eight_eight", pixel_layout{16, 8, 0, 16, 8, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// A face whose glyph 'A' has every partial coverage: the text painter blends each pixel
// with what lies beneath as (old x (15 - a) + pen x a) / 15 on each component.
TEST(Text, partial_coverage_blends_pen_and_background) {
    static glyph_table face{};
    face['A'][0] = 0x01234567;
    face['A'][1] = 0x89ABCDEF;
    face['A'][2] = 0xF0F0F0F0;
    const unsigned old_r = 40, old_g = 200, old_b = 120, pen_r = 250, pen_g = 30, pen_b = 90;
    canvas c;
    c.reset(20, 24);
    c.set_color(int(old_r), int(old_g), int(old_b));
    c.move_to(0, 0);
    c.box(20, 24);
    pen_state at = c.state();
    at.x = 2;
    at.y = 13 + 3; // cell row 0 is three rows below the top
    at.r = pen_r;
    at.g = pen_g;
    at.b = pen_b;
    c.paint_text(at, "AA", c.bounds(), face);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 20; ++x) {
            const int row = y - 3, col = (x - 2) % 8;
            unsigned a = 0;
            if (row >= 0 && row < 3 && x >= 2 && x < 18) {
                a = face['A'][row] >> (28 - 4 * col) & 0xF;
            }
            auto mix = [a](unsigned o, unsigned p) { return (o * (15 - a) + p * a) / 15; };
            ASSERT_EQ(c.row(y)[x], c.pixel(int(mix(old_r, pen_r)), int(mix(old_g, pen_g)),
                                           int(mix(old_b, pen_b))))
                << x << ", " << y << " coverage " << a;
        }
    }
}

} // namespace
