// The kit's raster without a window: how the canvas writes components into the pixel
// layouts a window system may hand it, and how a frame is repainted where it differs from
// the one before.
#include "canvas.hpp"
#include "frame_operations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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

// One operation of a test frame: a move, a colour, a box or a text.
struct step {
    enum class kind { move, color, box, text } what;
    int a = 0, b = 0, c = 0;
    const char* s = "";
};
step mv(int x, int y) {
    return {step::kind::move, x, y};
}
step col(int r, int g, int b) {
    return {step::kind::color, r, g, b};
}
step bx(int w, int h) {
    return {step::kind::box, w, h};
}
step tx(const char* s) {
    return {step::kind::text, 0, 0, 0, s};
}

using steps = std::vector<step>;

frame_operations recorded(const steps& frame, const pen_state& start) {
    frame_operations f;
    f.start(start);
    for (const step& o : frame) {
        switch (o.what) {
        case step::kind::move:
            f.move_to(o.a, o.b);
            break;
        case step::kind::color:
            f.color(o.a, o.b, o.c);
            break;
        case step::kind::box:
            f.box(o.a, o.b);
            break;
        case step::kind::text:
            f.text(o.s);
            break;
        }
    }
    return f;
}

// Six cells in a row on a 64 x 40 canvas, each a white 10 x 10 box (cell i covers columns
// 10i..10i+9, rows 2..11) with a grey 8 x 8 interior, then a white "Hg" at (2, 30). The
// frame starts with the pen at (50, 20), below the cells.
constexpr int cell_ops = 6;
steps cells() {
    steps frame;
    for (int i = 0; i < 6; ++i) {
        for (const step& o : {mv(10 * i, 2), col(255, 255, 255), bx(10, 10), mv(10 * i + 1, 3),
                              col(128, 128, 128), bx(8, 8)}) {
            frame.push_back(o);
        }
    }
    for (const step& o : {mv(2, 30), col(255, 255, 255), tx("Hg")}) {
        frame.push_back(o);
    }
    return frame;
}
std::size_t interior_colour(int cell) {
    return std::size_t(cell_ops * cell + 4);
}
std::size_t interior_box(int cell) {
    return std::size_t(cell_ops * cell + 5);
}
rect cell_area(int cell) {
    return rect{10 * cell, 2, 10 * cell + 9, 11};
}
steps with(steps frame, std::size_t at, const steps& inserted) {
    frame.insert(frame.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
    return frame;
}
pen_state pen_at(int x, int y) {
    pen_state pen;
    pen.x = x;
    pen.y = y;
    return pen;
}

// The cells' frame and the same with operations added: painted after the cells' frame and
// before it again, with them taken away, the canvas must show what painting each frame
// whole shows, with the pen where the frame leaves it, and only the pixels inside
// `changes` may be repainted.
struct frame_change {
    const char* name;
    steps added;
    std::vector<rect> changes;
    pen_state start_added = pen_at(50, 20); // where the frame with the additions starts
};

void PrintTo(const frame_change& c, std::ostream* os) {
    *os << c.name;
}

class FrameChange : public ::testing::TestWithParam<frame_change> {};

bool inside(const rect& r, const rect& around) {
    return r.x0 >= around.x0 && r.x1 <= around.x1 && r.y0 >= around.y0 && r.y1 <= around.y1;
}

TEST_P(FrameChange, repaints_only_the_changes_and_shows_the_whole_frame) {
    const frame_change& fc = GetParam();
    const frame_operations plain = recorded(cells(), pen_at(50, 20));
    const frame_operations added = recorded(fc.added, fc.start_added);
    canvas compared, whole;
    compared.reset(64, 40);
    whole.reset(64, 40);
    painted_frame shown = plain.paint(compared);
    plain.paint(whole);
    const frame_operations* previous = &plain;
    for (const frame_operations* next : {&added, &plain, &added}) {
        const char* which = next == &plain ? "back to the cells" : "with the additions";
        shown = next->paint(compared, *previous, shown.layout);
        next->paint(whole);
        for (const rect& r : shown.repainted) {
            bool allowed = false;
            for (const rect& c : fc.changes) {
                allowed = allowed || inside(r, c);
            }
            EXPECT_TRUE(allowed) << which << ": repainted " << r.x0 << "," << r.y0 << " to " << r.x1
                                 << "," << r.y1;
        }
        EXPECT_EQ(compared.state(), whole.state()) << which;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(compared.row(y)[x], whole.row(y)[x]) << which << " at " << x << "," << y;
            }
        }
        previous = next;
    }
}

steps many_boxes_and_a_red_cell() {
    steps frame = with(cells(), interior_colour(4) + 1, {col(255, 0, 0)});
    steps boxes{mv(12, 4), col(0, 0, 255)};
    boxes.insert(boxes.end(), 70, bx(1, 1)); // each blue over the same pixel of cell 1
    return with(frame, interior_box(1) + 1, boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Raster, FrameChange,
    ::testing::Values(
        frame_change{"colour_in_the_middle",
                     with(cells(), interior_colour(3) + 1, {col(255, 0, 0)}),
                     {cell_area(3)}},
        frame_change{"interior_colour_as_two",
                     with(cells(), interior_colour(1), {col(0, 0, 255)}),
                     {cell_area(1)}},
        frame_change{"box_at_the_start", with(cells(), 0, {bx(3, 3)}), {rect{50, 20, 52, 22}}},
        frame_change{"box_at_the_start_from_another_pen",
                     with(cells(), 0, {bx(3, 3)}),
                     {rect{50, 20, 52, 22}, rect{40, 30, 42, 32}},
                     pen_at(40, 30)},
        // After the text the pen is at (18, 30).
        frame_change{
            "box_at_the_end", with(cells(), cells().size(), {bx(4, 4)}), {rect{18, 30, 21, 33}}},
        // Cell 2's interior drawn one pixel right and down, and the pen after it moved.
        frame_change{
            "move_in_the_middle", with(cells(), interior_colour(2), {mv(22, 4)}), {cell_area(2)}},
        frame_change{"text_in_the_middle",
                     with(cells(), cell_ops * 3, {mv(40, 30), tx("Ab")}),
                     {rect{40, 17, 55, 33}}},
        // The second box starts where the first left the pen, (38, 10), under cell 4.
        frame_change{
            "box_repeated", with(cells(), interior_box(3) + 1, {bx(8, 8)}), {rect{38, 10, 45, 17}}},
        frame_change{"colours_in_two_cells_apart",
                     with(with(cells(), interior_colour(4) + 1, {col(255, 0, 0)}),
                          interior_colour(1) + 1, {col(0, 0, 255)}),
                     {cell_area(1), cell_area(4)}},
        // More additions than are looked for one by one: every cell between them changes.
        frame_change{
            "more_additions_than_are_matched", many_boxes_and_a_red_cell(), {rect{10, 2, 49, 11}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
