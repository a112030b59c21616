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

TEST_P(Channels, components_span_the_whole_range_and_text_matches_eight_bits) {
    const pixel_layout l = GetParam().layout;
    canvas c;
    c.reset(16, 16, l);
    for (int v = 0; v < 256; ++v) {
        c.move_to(0, 0);
        c.set_color(v, 255 - v, v / 3);
        c.box(1, 1);
        const std::uint32_t p = c.row(0)[0];
        auto expect = [](int value, int bits) {
            const unsigned top = (1u << bits) - 1;
            return (unsigned(value) * top + 127) / 255;
        };
        ASSERT_EQ(channel(p, l.r_shift, l.r_bits), expect(v, l.r_bits)) << "red " << v;
        ASSERT_EQ(channel(p, l.g_shift, l.g_bits), expect(255 - v, l.g_bits)) << "green " << v;
        ASSERT_EQ(channel(p, l.b_shift, l.b_bits), expect(v / 3, l.b_bits)) << "blue " << v;
    }
    EXPECT_EQ(channel(c.pixel(255, 255, 255), l.r_shift, l.r_bits), (1u << l.r_bits) - 1);

    // The same text over the same background on both surfaces, every pixel read back.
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
            const std::uint32_t got = c.row(y)[x];
            auto back = [](unsigned v, int bits) {
                const unsigned top = (1u << bits) - 1;
                return (v * 255 + top / 2) / top;
            };
            ASSERT_EQ(back(channel(got, l.r_shift, l.r_bits), l.r_bits), (want >> 16) & 0xFF)
                << x << "," << y;
            ASSERT_EQ(back(channel(got, l.g_shift, l.g_bits), l.g_bits), (want >> 8) & 0xFF)
                << x << "," << y;
            ASSERT_EQ(back(channel(got, l.b_shift, l.b_bits), l.b_bits), want & 0xFF)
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

} // namespace
