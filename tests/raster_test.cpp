// The kit's raster without a window: how the canvas writes components into the pixel
// layouts a window system may hand it, and how a frame is repainted where it differs from
// the one before.
#include "canvas.hpp"
#include "frame_operations.hpp"
#include "operations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace genv;

namespace {

void draw_all(canvas& c, std::initializer_list<drawing_operation> ops) {
    for (const drawing_operation& o : ops) {
        c.draw(o);
    }
}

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
        draw_all(c, {move_to(0, 0), color(k.component, k.component, k.component), box(1, 1)});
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
        draw_all(*on, {color(40, 200, 120), move_to(0, 0), box(80, 24), color(250, 30, 90),
                       move_to(2, 16), text("Agx&%@W")});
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
    draw_all(c, {color(int(old_r), int(old_g), int(old_b)), move_to(0, 0), box(20, 24)});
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

using steps = std::vector<drawing_operation>;

frame_operations recorded(const steps& frame, const pen_state& start) {
    frame_operations f;
    f.start(start);
    for (const drawing_operation& o : frame) {
        f.record(o);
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
        frame.insert(frame.end(), {move_to(10 * i, 2), color(255, 255, 255), box(10, 10),
                                   move_to(10 * i + 1, 3), color(128, 128, 128), box(8, 8)});
    }
    frame.insert(frame.end(), {move_to(2, 30), color(255, 255, 255), text("Hg")});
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
    steps frame = with(cells(), interior_colour(4) + 1, {color(255, 0, 0)});
    steps boxes{move_to(12, 4), color(0, 0, 255)};
    boxes.insert(boxes.end(), 70,
                 drawing_operation(box(1, 1))); // each blue over the same pixel of cell 1
    return with(frame, interior_box(1) + 1, boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Raster, FrameChange,
    ::testing::Values(
        frame_change{"colour_in_the_middle",
                     with(cells(), interior_colour(3) + 1, {color(255, 0, 0)}),
                     {cell_area(3)}},
        frame_change{"interior_colour_as_two",
                     with(cells(), interior_colour(1), {color(0, 0, 255)}),
                     {cell_area(1)}},
        frame_change{"box_at_the_start", with(cells(), 0, {box(3, 3)}), {rect{50, 20, 52, 22}}},
        frame_change{"box_at_the_start_from_another_pen",
                     with(cells(), 0, {box(3, 3)}),
                     {rect{50, 20, 52, 22}, rect{40, 30, 42, 32}},
                     pen_at(40, 30)},
        // After the text the pen is at (18, 30).
        frame_change{
            "box_at_the_end", with(cells(), cells().size(), {box(4, 4)}), {rect{18, 30, 21, 33}}},
        // Cell 2's interior drawn one pixel right and down, and the pen after it moved.
        frame_change{"move_in_the_middle",
                     with(cells(), interior_colour(2), {move_to(22, 4)}),
                     {cell_area(2)}},
        frame_change{"text_in_the_middle",
                     with(cells(), cell_ops * 3, {move_to(40, 30), text("Ab")}),
                     {rect{40, 17, 55, 33}}},
        // The second box starts where the first left the pen, (38, 10), under cell 4.
        frame_change{"box_repeated",
                     with(cells(), interior_box(3) + 1, {box(8, 8)}),
                     {rect{38, 10, 45, 17}}},
        frame_change{"colours_in_two_cells_apart",
                     with(with(cells(), interior_colour(4) + 1, {color(255, 0, 0)}),
                          interior_colour(1) + 1, {color(0, 0, 255)}),
                     {cell_area(1), cell_area(4)}},
        // More additions than are looked for one by one: every cell between them changes.
        frame_change{
            "more_additions_than_are_matched", many_boxes_and_a_red_cell(), {rect{10, 2, 49, 11}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Each drawing operation against its own description, on a 40 x 30 canvas of coloured
// stripes: a frame painted whole shows what drawing its operations at once shows (what a
// frame records of each is the operation again), two of them that the description calls
// the same paint over the same area paint the same pixels, and one that overwrites what it
// covers changes nothing when painted again. Each operation gives samples of its
// arguments, at and past the canvas's edges.
std::vector<move_to> samples(operation_type<move_to>) {
    return {move_to(3, 20), move_to(39, 29), move_to(40, 5), move_to(-1, 5)};
}
std::vector<color> samples(operation_type<color>) {
    return {color(255, 0, 0), color(0, 0, 255), color(255 + 256, -256, 0), color(90, 200, 30)};
}
std::vector<box> samples(operation_type<box>) {
    return {box(5, 4), box(-5, -4), box(0, 3), box(4, 0), box(0, 0), box(50, 2), box(-8, 6)};
}
std::vector<text> samples(operation_type<text>) {
    return {text("Hg"), text("gH"), text(""), text("RESTART"), text("\xe9\xff")};
}

// Pens at the canvas's corners and inside it, in two colours.
std::vector<pen_state> sample_pens() {
    std::vector<pen_state> pens;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 16}, std::pair{39, 29},
                               std::pair{12, 20}, std::pair{34, 13}}) {
        for (unsigned r : {255u, 40u}) {
            pen_state p = pen_at(x, y);
            p.r = r;
            p.g = 255 - r;
            pens.push_back(p);
        }
    }
    return pens;
}

canvas stripes() {
    canvas c;
    c.reset(40, 30);
    for (int y = 0; y < 30; y += 3) {
        c.set_state(pen_at(0, y));
        c.draw(color(y * 8, 100, 255 - y * 8));
        c.draw(box(40, 3));
    }
    return c;
}

bool same_pixels(const canvas& a, const canvas& b) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.row(y)[x] != b.row(y)[x]) {
                return false;
            }
        }
    }
    return true;
}

template <class V> struct test_types;
template <class... Ops> struct test_types<std::variant<Ops...>> {
    using type = ::testing::Types<Ops...>;
};

class operation_names {
  public:
    template <class Op> static std::string GetName(int) {
        return std::string(operation_name(operation_type<Op>{}));
    }

  private:
    static const char* operation_name(operation_type<move_to>) { return "move_to"; }
    static const char* operation_name(operation_type<color>) { return "color"; }
    static const char* operation_name(operation_type<box>) { return "box"; }
    static const char* operation_name(operation_type<text>) { return "text"; }
};

template <class Op> class Operation : public ::testing::Test {};
TYPED_TEST_SUITE(Operation, test_types<drawing_operation>::type, operation_names);

bool same_arguments(const recorded_arguments& a, const recorded_arguments& b) {
    return a.n[0] == b.n[0] && a.n[1] == b.n[1] && a.n[2] == b.n[2] && a.bytes == b.bytes;
}

TYPED_TEST(Operation, a_recorded_frame_paints_what_drawing_at_once_paints) {
    using Op = TypeParam;
    const std::vector<Op> ops = samples(operation_type<Op>{});
    for (const pen_state& pen : sample_pens()) {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            frame_operations f;
            f.start(pen);
            f.record(ops[i]);
            f.record(box(2, 2)); // shows where the operation left the pen, and its colour
            canvas recorded = stripes(), drawn = stripes();
            f.paint(recorded);
            drawn.set_state(pen);
            drawn.draw(ops[i]);
            drawn.draw(box(2, 2));
            ASSERT_TRUE(same_pixels(recorded, drawn))
                << "sample " << i << " from " << pen.x << "," << pen.y;
            ASSERT_EQ(recorded.state(), drawn.state())
                << "sample " << i << " from " << pen.x << "," << pen.y;
        }
    }
}

TYPED_TEST(Operation, the_same_paint_paints_the_same_pixels) {
    using Op = TypeParam;
    const std::vector<Op> ops = samples(operation_type<Op>{});
    const std::vector<pen_state> pens = sample_pens();
    const canvas background = stripes();
    int covering = 0, compared = 0;
    for (std::size_t i = 0; i < ops.size() * pens.size(); ++i) {
        for (std::size_t j = 0; j < ops.size() * pens.size(); ++j) {
            const Op &mine = ops[i % ops.size()], &theirs = ops[j % ops.size()];
            const pen_state at_mine = pens[i / ops.size()], at_theirs = pens[j / ops.size()];
            pen_state after_mine = at_mine, after_theirs = at_theirs;
            const rect area = operation<Op>::place(background, mine, after_mine);
            covering += !area.empty();
            if (area.empty() || !(area == operation<Op>::place(background, theirs, after_theirs)) ||
                !operation<Op>::same_paint(
                    at_mine, at_theirs,
                    same_arguments(operation<Op>::record(mine), operation<Op>::record(theirs)))) {
                continue;
            }
            canvas p = background, q = background;
            operation<Op>::paint(p, mine, area, at_mine, area);
            operation<Op>::paint(q, theirs, area, at_theirs, area);
            ASSERT_TRUE(same_pixels(p, q))
                << "samples " << i % ops.size() << " from " << at_mine.x << "," << at_mine.y
                << " and " << j % ops.size() << " from " << at_theirs.x << "," << at_theirs.y;
            ++compared;
        }
    }
    // An operation that covers pixels has samples that the description calls the same
    // paint, if only each with itself.
    EXPECT_TRUE(covering == 0 || compared > 0) << "no sample covers what another paints";
}

TYPED_TEST(Operation, painting_again_changes_nothing_where_it_overwrites) {
    using Op = TypeParam;
    if (!operation<Op>::overwrites()) {
        GTEST_SKIP() << "blends with what lies beneath: frames with it are painted whole";
    }
    for (const pen_state& pen : sample_pens()) {
        for (const Op& op : samples(operation_type<Op>{})) {
            pen_state after = pen;
            const canvas background = stripes();
            const rect area = operation<Op>::place(background, op, after);
            canvas once = background;
            operation<Op>::paint(once, op, area, pen, area);
            canvas twice = once;
            operation<Op>::paint(twice, op, area, pen, area);
            ASSERT_TRUE(same_pixels(once, twice)) << "from " << pen.x << "," << pen.y;
        }
    }
}

} // namespace
