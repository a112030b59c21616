// The graphics kit: drawing read back from the video surface, input through SDL's queue.
#include "canvas.hpp"
#include "monitors.hpp"
#include "operations.hpp"
#include "sdl_stack.hpp"
#include "session.hpp"
#include "support.hpp"
#include "surface_layout.hpp"
#include "window_scale.hpp"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <random>

using namespace genv;

namespace {

// Paints the pen's pixel so that tests can see where the pen is.
void mark_pen() {
    gout << color(255, 0, 0) << box(1, 1);
}

struct box_case {
    const char* name;
    int w, h;
    extent white; // the box's pixels, or empty
    int pen_x, pen_y;
};

// GoogleTest names a failing case by what this prints.
void PrintTo(const box_case& c, std::ostream* os) {
    *os << c.name << ": box(" << c.w << ", " << c.h << ") at (10, 10)";
}

class Box : public ::testing::TestWithParam<box_case> {};

TEST_P(Box, covers_its_pixels_and_moves_the_pen) {
    const box_case& c = GetParam();
    open_window(40, 30);
    gout << move_to(10, 10) << color(255, 255, 255) << box(c.w, c.h);
    mark_pen();
    gout << refresh;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool in_box = !c.white.empty() && x >= c.white.x0 && x <= c.white.x1 &&
                                y >= c.white.y0 && y <= c.white.y1;
            const rgb want = x == c.pen_x && y == c.pen_y ? red : in_box ? white : black;
            ASSERT_EQ(screen_at(x, y), want) << c.name << " at (" << x << ", " << y << ")";
        }
    }
}

constexpr extent none{1, 1, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, Box,
    ::testing::Values(box_case{"positive", 5, 3, {10, 10, 14, 12}, 14, 12},
                      box_case{"one_pixel", 1, 1, {10, 10, 10, 10}, 10, 10},
                      box_case{"negative_both", -5, -3, {6, 8, 10, 10}, 6, 8},
                      box_case{"negative_width", -5, 3, {6, 10, 10, 12}, 6, 12},
                      box_case{"negative_height", 5, -3, {10, 8, 14, 10}, 14, 8},
                      box_case{"zero_width_is_a_column", 0, 4, {10, 10, 10, 13}, 10, 13},
                      box_case{"zero_height_is_a_row", 4, 0, {10, 10, 13, 10}, 13, 10},
                      box_case{"zero_zero_draws_nothing", 0, 0, none, 10, 10},
                      box_case{"reaching_the_right_edge", 30, 1, {10, 10, 39, 10}, 39, 10},
                      box_case{"one_beyond_the_right_edge", 31, 1, none, 10, 10},
                      box_case{"reaching_the_bottom_edge", 1, 20, {10, 10, 10, 29}, 10, 29},
                      box_case{"one_beyond_the_bottom_edge", 1, 21, none, 10, 10},
                      box_case{"reaching_the_left_edge", -11, 1, {0, 10, 10, 10}, 0, 10},
                      box_case{"one_beyond_the_left_edge", -12, 1, none, 10, 10},
                      box_case{"one_beyond_the_top_edge", 1, -12, none, 10, 10},
                      box_case{"int_max", INT_MAX, INT_MAX, none, 10, 10},
                      box_case{"int_min", INT_MIN, INT_MIN, none, 10, 10},
                      box_case{"int_max_by_int_min", INT_MAX, INT_MIN, none, 10, 10},
                      box_case{"int_min_width_zero_height", INT_MIN, 0, none, 10, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveTo, moves_only_inside_the_window) {
    struct {
        int x, y;
        bool moves;
    } cases[] = {{0, 0, true},        {39, 29, true},     {40, 5, false}, {5, 30, false},
                 {-1, 5, false},      {5, -1, false},     {39, 0, true},  {0, 29, true},
                 {INT_MIN, 0, false}, {0, INT_MAX, false}};
    for (const auto& c : cases) {
        open_window(40, 30);
        gout << move_to(c.x, c.y);
        mark_pen();
        gout << refresh;
        const int x = c.moves ? c.x : 20, y = c.moves ? c.y : 15;
        EXPECT_EQ(screen_at(x, y), red) << c.x << ", " << c.y;
        EXPECT_EQ(ink(0, 0, 39, 29, black).x0, x) << c.x << ", " << c.y;
    }
}

TEST(Color, keeps_the_low_eight_bits_and_starts_white) {
    open_window(40, 30);
    gout << move_to(0, 0) << box(1, 1);
    gout << move_to(1, 0) << color(256 + 10, -1, 511) << box(1, 1);
    gout << move_to(2, 0) << color(INT_MIN, INT_MAX, 0x12345678) << box(1, 1);
    gout << refresh;
    EXPECT_EQ(screen_at(0, 0), white);
    EXPECT_EQ(screen_at(1, 0), (rgb{10, 255, 255}));
    EXPECT_EQ(screen_at(2, 0), (rgb{0, 255, 0x78}));
}

TEST(Refresh, nothing_shows_before_it_and_an_unchanged_frame_stays) {
    open_window(40, 30);
    gout << move_to(3, 4) << box(5, 5);
    EXPECT_EQ(screen_at(3, 4), black);
    gout << refresh;
    EXPECT_EQ(screen_at(3, 4), white);
    const picture first = screen();
    gout << refresh << refresh;
    EXPECT_TRUE(same_picture(screen(), first));
    gout << move_to(3, 4) << color(0, 0, 0) << box(1, 1) << refresh;
    EXPECT_EQ(screen_at(3, 4), black);
    EXPECT_EQ(screen_at(4, 4), white);
}

TEST(Open, reopening_gives_a_black_window_with_the_pen_in_the_centre) {
    open_window(40, 30);
    gout << move_to(0, 0) << box(40, 30) << refresh;
    open_window(41, 31);
    EXPECT_TRUE(same_picture(screen(), picture(41, 31)));
    mark_pen();
    gout << refresh;
    EXPECT_EQ(screen_at(20, 15), red);
}

// SDL2's window below sdl12-compat, marked by the test or asked whether it was: a window
// made anew carries no mark. Null on classic SDL 1.2.
struct window_below {
    using get_window_t = void* (*)();
    using set_data_t = void* (*)(void*, const char*, void*);
    using get_data_t = void* (*)(void*, const char*);
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    get_window_t get_window =
        reinterpret_cast<get_window_t>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
    ~window_below() {
        if (sdl2 != nullptr) {
            dlclose(sdl2);
        }
    }
    void* symbol(const char* name) const { return sdl2 != nullptr ? dlsym(sdl2, name) : nullptr; }
    void* window() const { return get_window != nullptr ? get_window() : nullptr; }
    bool mark() {
        const auto set = reinterpret_cast<set_data_t>(symbol("SDL_SetWindowData"));
        if (set == nullptr || window() == nullptr) {
            return false;
        }
        set(window(), "kit_test", this);
        return true;
    }
    bool marked() const {
        const auto get = reinterpret_cast<get_data_t>(symbol("SDL_GetWindowData"));
        return get != nullptr && window() != nullptr && get(window(), "kit_test") == this;
    }
};

// sdl12-compat (1.2.78) keeps its streaming texture at the old size when SDL_SetVideoMode
// resizes a window in place, and the next present writes the larger frame past the
// texture's end: 40 x 30, then 41 x 31 and a present were enough to corrupt the heap. On
// sdl12-compat the kit never lets a window be resized in place: one of another size, in
// either side or both, is a new window below, while one of the same size is the window it
// was.
TEST(Open, a_window_of_another_size_is_never_resized_in_place_by_sdl12_compat) {
    if (!sdl_stack::compat()) {
        GTEST_SKIP() << "classic SDL 1.2 resizes its window in place soundly";
    }
    open_window(40, 30);
    gout << move_to(0, 0) << box(40, 30) << refresh;
    const struct {
        const char* change;
        int width, height;
        bool same_window;
    } steps[] = {
        {"the same size", 40, 30, true},
        {"both sides", 41, 31, false},
        {"the width alone", 42, 31, false},
        {"the height alone", 42, 32, false},
    };
    for (const auto& step : steps) {
        window_below below;
        ASSERT_TRUE(below.mark());
        open_window(step.width, step.height);
        EXPECT_EQ(below.marked(), step.same_window)
            << step.change
            << (step.same_window ? ": the window was made anew" : ": resized in place");
        gout << move_to(0, 0) << box(step.width, step.height) << refresh;
        EXPECT_EQ(screen_at(step.width - 1, step.height - 1), white) << step.change;
    }
}

// A window manager shows the caption as the window's title: it is the executable's name.
TEST(Open, window_is_titled_with_the_program_name) {
    open_window(40, 30);
    char* title = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "kit_test");
    EXPECT_STREQ(icon, "kit_test");
}

TEST(Open, refuses_sizes_it_cannot_open_and_says_so) {
    for (auto size : {std::pair<unsigned, unsigned>{0, 10}, {10, 0}, {70000, 10}, {10, 70000}}) {
        EXPECT_FALSE(gout.open(size.first, size.second, false));
        EXPECT_FALSE(gout);
        // Drawing without a window is ignored.
        gout << move_to(1, 1) << box(5, 5) << text("x") << refresh;
    }
    open_window(40, 30);
    EXPECT_TRUE(gout);
}

// The window's pixel formats the kit draws on with exact colours, wherever in the pixel
// each channel lies, and those it refuses to open on. A format is accepted exactly when
// each full component, as the canvas lays it out, fills its channel's mask and no more.
TEST(Open, draws_exact_colours_on_formats_of_separate_channels_of_8_to_16_bits) {
    struct format_case {
        const char* name;
        int bytes;
        Uint32 r, g, b;
        bool accepted;
    } cases[] = {
        {"red, green, blue in the low bytes", 4, 0xff0000, 0xff00, 0xff, true},
        {"blue, green, red in the low bytes", 4, 0xff, 0xff00, 0xff0000, true},
        {"red in the top byte", 4, 0xff000000, 0xff0000, 0xff00, true},
        {"blue in the top byte", 4, 0xff00, 0xff0000, 0xff000000, true},
        {"ten bits each", 4, 0x3ff00000, 0xffc00, 0x3ff, true},
        {"ten bits each, red from the top bit", 4, 0xffc00000, 0x3ff000, 0xffc, true},
        {"sixteen bits of red from the top bit", 4, 0xffff0000, 0xff00, 0xff, true},
        {"three bytes a pixel", 3, 0xff0000, 0xff00, 0xff, false},
        {"two bytes a pixel", 2, 0xf800, 0x7e0, 0x1f, false},
        {"seven bits of red", 4, 0x7f0000, 0xff00, 0xff, false},
        {"a stray bit of red above a gap", 4, 0x80ff0000, 0xff00, 0xff, false},
        {"no blue", 4, 0xff0000, 0xff00, 0, false},
        {"red over green", 4, 0xffff00, 0xff00, 0xff, false},
        {"green over blue", 4, 0xff0000, 0xffff, 0xff, false},
        {"blue over red", 4, 0xff0000, 0xff00, 0xff00ff, false},
    };
    for (const format_case& c : cases) {
        SDL_PixelFormat format{};
        format.BitsPerPixel = Uint8(c.bytes * 8);
        format.BytesPerPixel = Uint8(c.bytes);
        format.Rmask = c.r, format.Gmask = c.g, format.Bmask = c.b;
        pixel_layout layout;
        ASSERT_EQ(layout_of(format, layout), c.accepted) << c.name;
        if (c.accepted) {
            canvas drawn;
            drawn.reset(1, 1, layout);
            EXPECT_EQ(drawn.pixel(255, 0, 0), c.r) << c.name;
            EXPECT_EQ(drawn.pixel(0, 255, 0), c.g) << c.name;
            EXPECT_EQ(drawn.pixel(0, 0, 255), c.b) << c.name;
        }
    }
    SDL_Palette colours{};
    SDL_PixelFormat with_palette{};
    with_palette.BitsPerPixel = 32;
    with_palette.BytesPerPixel = 4;
    with_palette.Rmask = 0xff0000, with_palette.Gmask = 0xff00, with_palette.Bmask = 0xff;
    with_palette.palette = &colours;
    pixel_layout layout;
    EXPECT_FALSE(layout_of(with_palette, layout)) << "a palette";
}

// Text metrics, read from the pixels of a 120 x 60 window with baseline row 30.
class Text : public ::testing::Test {
  protected:
    void SetUp() override { open_window(120, 60); }
    extent write(const std::string& s, int x = 10, int y = 30) {
        gout << move_to(x, y) << color(255, 255, 255) << text(s) << refresh;
        return ink(0, 0, 119, 59, black);
    }
};

TEST_F(Text, capitals_fill_the_nine_rows_above_the_baseline) {
    for (const char* s : {"H", "E", "0", "8", "RESTART"}) {
        SetUp();
        const extent e = write(s);
        EXPECT_EQ(e.y0, 21) << s;
        EXPECT_EQ(e.y1, 29) << s;
    }
}

// Written at column 10 on baseline 30: the inked columns and rows of each glyph. The
// apostrophe, for contrast, stays up at the capitals' top.
TEST_F(Text, descenders_reach_two_rows_below_the_baseline) {
    const struct {
        const char* s;
        extent want;
    } cases[] = {{"g", {11, 24, 16, 32}},
                 {"p", {11, 24, 16, 32}},
                 {"y", {11, 24, 16, 32}},
                 {"'", {13, 21, 13, 23}}};
    for (const auto& c : cases) {
        SetUp();
        const extent e = write(c.s);
        EXPECT_EQ(e.y0, c.want.y0) << c.s;
        EXPECT_EQ(e.y1, c.want.y1) << c.s;
        EXPECT_EQ(e.x0, c.want.x0) << c.s;
        EXPECT_EQ(e.x1, c.want.x1) << c.s;
    }
}

TEST_F(Text, each_character_advances_eight_pixels_and_the_pen_follows) {
    write("H");
    const picture one = screen();
    SetUp();
    write("HH");
    const picture two = screen();
    for (int y = 0; y < 60; ++y) {
        for (int x = 10; x < 18; ++x) {
            ASSERT_EQ(two.at(x + 8, y), one.at(x, y)) << x << ", " << y;
        }
    }
    SetUp();
    write("AB");
    mark_pen();
    gout << refresh;
    EXPECT_EQ(screen_at(26, 30), red);
}

TEST_F(Text, blank_bytes_draw_nothing_but_advance) {
    std::string blank;
    for (int c = 0; c <= 32; ++c) {
        blank += char(c);
    }
    for (int c = 127; c <= 160; ++c) {
        blank += char(c);
    }
    for (std::size_t at = 0; at < blank.size(); at += 12) {
        SetUp();
        EXPECT_TRUE(write(blank.substr(at, 12), 0).empty()) << "from byte " << at;
        mark_pen();
        gout << refresh;
        EXPECT_EQ(screen_at(int(8 * blank.substr(at, 12).size()), 30), red);
    }
}

TEST_F(Text, every_byte_stays_inside_its_cell) {
    for (int c = 0; c < 256; ++c) {
        SetUp();
        const extent e = write(std::string(1, char(c)));
        if (!e.empty()) {
            EXPECT_GE(e.x0, 10) << c;
            EXPECT_LE(e.x1, 17) << c;
            EXPECT_GE(e.y0, 17) << c;
            EXPECT_LE(e.y1, 33) << c;
        }
    }
}

// The columns up to the edge show exactly the glyphs' columns that fit, and the pen is held
// on the last column whatever the length of the text.
TEST_F(Text, is_cut_at_the_right_edge_and_the_pen_held_there) {
    // The H's strokes are in its cell columns 1 and 6, its bar in 1 to 6.
    const extent e = write("HHH", 115);
    EXPECT_EQ(e.x0, 116);
    EXPECT_EQ(e.x1, 119);
    picture want(120, 60);
    want.text(115, 30, "HHH", white);
    EXPECT_TRUE(same_picture(screen(), want));
    mark_pen();
    gout << refresh;
    EXPECT_EQ(screen_at(119, 30), red);

    // All 256 bytes from the last column: that column shows the first glyph's first
    // column (blank for byte 0, inked for '_' and 'M'), nothing else changes, and the pen
    // stays there.
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += char(c);
    }
    for (char first : {'\0', '_', 'M'}) {
        SetUp();
        all[0] = first;
        write(all, 119);
        picture cut(120, 60);
        cut.text(119, 30, std::string(1, first), white);
        EXPECT_TRUE(same_picture(screen(), cut)) << "first byte " << int(first);
        EXPECT_EQ(ink(119, 0, 119, 59, black).empty(), first == 0) << "first byte " << int(first);
        mark_pen();
        gout << refresh;
        EXPECT_EQ(screen_at(119, 30), red) << "first byte " << int(first);
    }
}

TEST_F(Text, baseline_must_lie_between_13_and_height_minus_5) {
    struct {
        int y;
        bool drawn;
    } cases[] = {{12, false}, {13, true}, {55, true}, {56, false}, {0, false}, {59, false}};
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(!write("Hg", 10, c.y).empty(), c.drawn) << c.y;
        mark_pen();
        gout << refresh;
        EXPECT_EQ(screen_at(c.drawn ? 26 : 10, c.y), red) << "pen after baseline " << c.y;
    }
}

TEST_F(Text, empty_text_draws_nothing_and_leaves_the_pen) {
    EXPECT_TRUE(write("").empty());
    mark_pen();
    gout << refresh;
    EXPECT_EQ(screen_at(10, 30), red);
}

TEST_F(Text, blank_glyph_pixels_keep_the_background) {
    gout << move_to(0, 0) << color(0, 128, 0) << box(120, 60);
    gout << move_to(10, 30) << color(200, 100, 50) << text("Hg") << refresh;
    int inked = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const rgb c = screen_at(x, y);
            const bool in_cells = x >= 10 && x < 26 && y >= 17 && y <= 33;
            if (c == rgb{200, 100, 50}) {
                ++inked;
                EXPECT_TRUE(in_cells) << x << ", " << y;
            } else {
                EXPECT_EQ(c, (rgb{0, 128, 0})) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(inked, 20);
}

// Input: every read overwrites all six fields.
struct input_case {
    const char* name;
    SDL_Event in;
    event want;
};

SDL_Event key(Uint8 type, SDLKey sym, Uint16 unicode) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    return e;
}

SDL_Event mouse(Uint8 type, int button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = Uint16(x);
        e.motion.y = Uint16(y);
    } else {
        e.button.button = Uint8(button);
        e.button.x = Uint16(x);
        e.button.y = Uint16(y);
    }
    return e;
}

TEST(Input, translates_each_kind_of_event) {
    open_window(600, 700);
    const input_case cases[] = {
        {"letter", key(SDL_KEYDOWN, SDLK_a, 'a'), {'a', 0, 0, 0, 0, ev_key}},
        {"letter_release", key(SDL_KEYUP, SDLK_a, 0), {-'a', 0, 0, 0, 0, ev_key}},
        {"shifted_letter", key(SDL_KEYDOWN, SDLK_a, 'A'), {'A', 0, 0, 0, 0, ev_key}},
        {"release_repeats_the_press", key(SDL_KEYUP, SDLK_a, 0), {-'A', 0, 0, 0, 0, ev_key}},
        {"latin1", key(SDL_KEYDOWN, SDLK_WORLD_0, 0xE9), {0xE9, 0, 0, 0, 0, ev_key}},
        {"escape", key(SDL_KEYDOWN, SDLK_ESCAPE, 27), {key_escape, 0, 0, 0, 0, ev_key}},
        {"escape_release", key(SDL_KEYUP, SDLK_ESCAPE, 0), {-key_escape, 0, 0, 0, 0, ev_key}},
        {"enter", key(SDL_KEYDOWN, SDLK_RETURN, 13), {key_enter, 0, 0, 0, 0, ev_key}},
        {"up", key(SDL_KEYDOWN, SDLK_UP, 0), {key_up, 0, 0, 0, 0, ev_key}},
        {"up_release", key(SDL_KEYUP, SDLK_UP, 0), {-key_up, 0, 0, 0, 0, ev_key}},
        {"left_shift", key(SDL_KEYDOWN, SDLK_LSHIFT, 0), {key_lshift, 0, 0, 0, 0, ev_key}},
        {"f1", key(SDL_KEYDOWN, SDLK_F1, 0), {131073, 0, 0, 0, 0, ev_key}},
        {"f15", key(SDL_KEYDOWN, SDLK_F15, 0), {131087, 0, 0, 0, 0, ev_key}},
        {"page_down", key(SDL_KEYDOWN, SDLK_PAGEDOWN, 0), {key_pgdn, 0, 0, 0, 0, ev_key}},
        {"release_without_press", key(SDL_KEYUP, SDLK_HOME, 0), {-key_home, 0, 0, 0, 0, ev_key}},
        {"motion", mouse(SDL_MOUSEMOTION, 0, 5, 7), {0, 5, 7, 0, 0, ev_mouse}},
        {"left_press", mouse(SDL_MOUSEBUTTONDOWN, 1, 599, 699), {0, 599, 699, 1, 0, ev_mouse}},
        {"left_release", mouse(SDL_MOUSEBUTTONUP, 1, 0, 0), {0, 0, 0, -1, 0, ev_mouse}},
        {"middle_press", mouse(SDL_MOUSEBUTTONDOWN, 2, 1, 2), {0, 1, 2, 2, 0, ev_mouse}},
        {"right_release", mouse(SDL_MOUSEBUTTONUP, 3, 1, 2), {0, 1, 2, -3, 0, ev_mouse}},
        {"wheel_up", mouse(SDL_MOUSEBUTTONDOWN, 4, 3, 4), {0, 3, 4, btn_wheelup, 0, ev_mouse}},
        {"wheel_down_release",
         mouse(SDL_MOUSEBUTTONUP, 5, 3, 4),
         {0, 3, 4, -btn_wheeldown, 0, ev_mouse}},
    };
    for (const input_case& c : cases) {
        push(c.in);
        event ev{-7, -7, -7, -7, -7, -7};
        ASSERT_TRUE(gin >> ev) << c.name;
        EXPECT_EQ(ev.keycode, c.want.keycode) << c.name;
        EXPECT_EQ(ev.pos_x, c.want.pos_x) << c.name;
        EXPECT_EQ(ev.pos_y, c.want.pos_y) << c.name;
        EXPECT_EQ(ev.button, c.want.button) << c.name;
        EXPECT_EQ(ev.time, c.want.time) << c.name;
        EXPECT_EQ(ev.type, c.want.type) << c.name;
    }
}

// A flood of movements that SDL converts in one go, as its X11 driver does while the server
// goes on sending, comes through the kit's queue merged: once 1,024 records wait, the
// newest movement stands for the ones just before it, so that the queue stays that short,
// while every press, release and key keeps its place, right after the movement to where
// the pointer was.
TEST(Input, a_flood_of_movements_is_merged_and_every_press_release_and_key_kept_in_order) {
    open_window(600, 700);
    const SDL_EventFilter convert = SDL_GetEventFilter();
    ASSERT_NE(convert, nullptr);
    constexpr int batches = 10, movements = 2000;
    std::vector<std::vector<int>> want;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < movements; ++i) {
            const SDL_Event m = mouse(SDL_MOUSEMOTION, 0, 10 + i % 300, 20 + b);
            convert(&m);
        }
        const int x = 10 + (movements - 1) % 300, y = 20 + b;
        const SDL_Event others[] = {mouse(SDL_MOUSEBUTTONDOWN, 1, x, y),
                                    mouse(SDL_MOUSEBUTTONUP, 1, x, y),
                                    key(SDL_KEYDOWN, SDLKey(SDLK_a + b), Uint16('a' + b)),
                                    key(SDL_KEYUP, SDLKey(SDLK_a + b), 0)};
        for (const SDL_Event& e : others) {
            convert(&e);
        }
        want.push_back({0, x, y, 0, 0, ev_mouse});
        want.push_back({0, x, y, 1, 0, ev_mouse});
        want.push_back({0, x, y, -1, 0, ev_mouse});
        want.push_back({'a' + b, 0, 0, 0, 0, ev_key});
        want.push_back({-('a' + b), 0, 0, 0, 0, ev_key});
    }
    std::vector<std::vector<int>> got;
    long moved = 0;
    std::vector<int> last_movement;
    while (got.size() < want.size()) {
        event ev{};
        ASSERT_TRUE(gin >> ev);
        const std::vector<int> record = {ev.keycode, ev.pos_x, ev.pos_y,
                                         ev.button,  ev.time,  ev.type};
        if (ev.type == ev_mouse && ev.button == 0) {
            ++moved;
            last_movement = record;
            continue;
        }
        if (ev.button == 1) {
            got.push_back(last_movement);
        }
        got.push_back(record);
    }
    EXPECT_EQ(got, want);
    EXPECT_LE(moved, 1024 + batches) << "movements read of " << batches * movements;
}

TEST(Input, skips_events_that_are_no_key_or_mouse_event) {
    open_window(600, 700);
    SDL_Event active{};
    active.type = SDL_ACTIVEEVENT;
    push(active);
    push(mouse(SDL_MOUSEBUTTONDOWN, 6, 1, 1)); // a horizontal wheel: no code for it
    SDL_Event expose{};
    expose.type = SDL_VIDEOEXPOSE;
    push(expose);
    push(key(SDL_KEYDOWN, SDLK_UNKNOWN, 0));
    push(mouse(SDL_MOUSEMOTION, 0, 9, 8));
    event ev{};
    ASSERT_TRUE(gin >> ev);
    EXPECT_EQ(ev.type, ev_mouse);
    EXPECT_EQ(ev.pos_x, 9);
    EXPECT_EQ(ev.pos_y, 8);
}

void read_until_closed() {
    open_window(600, 700);
    push(mouse(SDL_MOUSEMOTION, 0, 3, 3));
    push_quit();
    push(mouse(SDL_MOUSEMOTION, 0, 4, 4));
    event ev{};
    if (!(gin >> ev) || ev.pos_x != 3) {
        _exit(2);
    }
    for (int i = 0; i < 3; ++i) {
        ev = event{1, 2, 3, 4, 5, 6};
        if (gin >> ev) {
            _exit(3);
        }
        if (ev.keycode || ev.pos_x || ev.pos_y || ev.button || ev.time || ev.type) {
            _exit(4);
        }
    }
    if (gin) {
        _exit(5);
    }
    _exit(0);
}

TEST(Input, ends_when_the_window_is_closed_and_then_returns_zeros_at_once) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(read_until_closed(), ::testing::ExitedWithCode(0), "");
}

// The settings a user gave SDL and libX11 before the game started, each one the kit has a
// preference of its own for, on one stack or another.
struct user_setting {
    const char* name;
    const char* value;
};
constexpr user_setting given_settings[] = {
    {"SDL_VIDEODRIVER", "dummy"}, // the unit tests' own driver, which the kit must keep
    {"XCOMPOSEFILE", "/home/player/.XCompose"},
    {"SDL_RENDER_DRIVER", "opengl"},
    {"SDL_FRAMEBUFFER_ACCELERATION", "1"},
    {"SDL_OPENGL_LIBRARY", "libGL.so.1"},
    {"SDL_MOUSE_FOCUS_CLICKTHROUGH", "0"},
    {"SDL12COMPAT_SCALE_METHOD", "linear"},
    {"SDL_VIDEO_X11_XINPUT2", "1"},
    {"SDL_MOUSE_AUTO_CAPTURE", "1"},
    {"SDL_VIDEO_X11_NODIRECTCOLOR", "0"},
};

// The settings as they are now, each unset one as nullopt.
std::vector<std::optional<std::string>> current_settings() {
    std::vector<std::optional<std::string>> out;
    for (const user_setting& s : given_settings) {
        const char* now = std::getenv(s.name);
        out.push_back(now == nullptr ? std::nullopt : std::optional(std::string(now)));
    }
    return out;
}

// Names on standard error each setting that `seen` holds otherwise than the user set it.
void report_changed_settings(const std::vector<std::optional<std::string>>& seen) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const user_setting& s = given_settings[i];
        if (seen[i] != std::optional(std::string(s.value))) {
            std::fprintf(stderr, "%s=%s became %s\n", s.name, s.value,
                         seen[i] ? seen[i]->c_str() : "unset");
        }
    }
    _exit(0);
}

// What the user set is kept as they set it, on every stack: the kit's own choices are
// only defaults. The death test starts the program anew with the user's settings, as a
// user starts the game, and runs this test from its beginning: there the settings are
// first read as the kit's start left them.
TEST(Start, keeps_every_setting_the_user_gave_sdl) {
    const std::vector<std::optional<std::string>> before = current_settings();
    for (const user_setting& s : given_settings) {
        ::setenv(s.name, s.value, 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(report_changed_settings(before), ::testing::ExitedWithCode(0), "^$");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i]) {
            ::setenv(given_settings[i].name, before[i]->c_str(), 1);
        } else {
            ::unsetenv(given_settings[i].name);
        }
    }
}

// Memory the program holds from the allocator, in bytes.
std::size_t in_use() {
    return mallinfo2().uordblks;
}

// 120 movements queued behind the window's closing: the read that meets the closing ends
// input, and the memory they took is given back then, not held until the program ends.
void end_input_after_a_queue() {
    open_window(600, 700);
    event ev{};
    push(mouse(SDL_MOUSEMOTION, 0, 3, 3));
    if (!(gin >> ev)) {
        _exit(2);
    }
    const std::size_t before = in_use();
    push_quit();
    for (int i = 0; i < 120; ++i) {
        push(mouse(SDL_MOUSEMOTION, 0, i, 5));
    }
    if (gin >> ev || gin) {
        _exit(3);
    }
    // Each queued record takes 24 bytes; what a queue keeps for later use is far less.
    _exit(in_use() < before + 1024 ? 0 : 4);
}

TEST(Input, end_of_input_drops_what_is_still_queued) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps its own account of memory";
#endif
    // The child starts anew with the environment, so its allocator keeps no per-thread
    // cache of freed blocks, which would still count as memory in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    EXPECT_EXIT(end_input_after_a_queue(), ::testing::ExitedWithCode(0), "");
    unsetenv("GLIBC_TUNABLES");
}

// Every width from 1 to 40 at both even and odd columns: each store pattern of the fill
// (single pixels, partial and overlapping register stores) covers exactly its pixels.
TEST(BoxWidths, every_width_fills_exactly_its_pixels) {
    for (int x = 0; x < 2; ++x) {
        for (int w = 1; w <= 40; ++w) {
            open_window(45, 6);
            gout << move_to(x + 1, 1) << color(255, 255, 255) << box(w, 3) << refresh;
            picture want(45, 6);
            want.fill(x + 1, 1, x + w, 3, white);
            ASSERT_TRUE(same_picture(screen(), want)) << "width " << w << " from " << x + 1;
        }
    }
}

// A refresh repaints only where a frame's operations differ from the frame before; the
// result must be what drawing everything anew gives. Runs of frames share one scene (the
// same operations, most with the same arguments) in which a few arguments change from
// frame to frame: a colour, a box's size, a pen position, a text. Large boxes in a small
// window make changes overlap; small ones in a large window leave several apart.
struct scene_shape {
    int width, height, box_w, box_h;
};

// An operation of a scene, its arguments from `pick(lo, hi)`, each in its own statement so
// that the scenes do not depend on the order in which a compiler evaluates arguments.
template <class Pick>
move_to scene_operation(operation_type<move_to>, Pick& pick, const scene_shape& shape) {
    const int x = pick(-5, shape.width + 6);
    const int y = pick(-5, shape.height + 4);
    return move_to(x, y);
}
template <class Pick> color scene_operation(operation_type<color>, Pick& pick, const scene_shape&) {
    const int r = pick(0, 2) * 127;
    const int g = pick(0, 2) * 127;
    const int b = pick(0, 300);
    return color(r, g, b);
}
template <class Pick>
box scene_operation(operation_type<box>, Pick& pick, const scene_shape& shape) {
    const int w = pick(-shape.box_w, shape.box_w);
    const int h = pick(-shape.box_h, shape.box_h);
    return box(w, h);
}
template <class Pick> text scene_operation(operation_type<text>, Pick& pick, const scene_shape&) {
    static const char* const words[] = {"", "Hg", "RESTART", "a b", "\xe9\xff"};
    return text(words[pick(0, 4)]);
}

void repaint_matches_eager_drawing(const scene_shape& shape) {
    const int W = shape.width, H = shape.height;
    open_window(unsigned(W), unsigned(H));
    SDL_Surface* s = SDL_GetVideoSurface();
    canvas eager;
    eager.reset(W, H, pixel_layout{s->format->Rshift, s->format->Gshift, s->format->Bshift});
    std::mt19937 change(7);
    for (int frame_no = 0; frame_no < 2000; ++frame_no) {
        std::mt19937 scene(frame_no / 25);
        // Each argument comes from the scene, or now and then from this frame alone.
        auto pick = [&](int lo, int hi) {
            const int fixed = std::uniform_int_distribution<int>(lo, hi)(scene);
            const bool changes = std::uniform_int_distribution<int>(0, 9)(change) == 0;
            return changes ? std::uniform_int_distribution<int>(lo, hi)(change) : fixed;
        };
        const int ops = std::uniform_int_distribution<int>(1, 14)(scene);
        for (int i = 0; i < ops; ++i) {
            const auto kind =
                std::uniform_int_distribution<std::size_t>(0, operation_count - 1)(scene);
            with_kind(kind, [&](auto type) {
                const auto op = scene_operation(type, pick, shape);
                gout << op;
                eager.draw(op);
            });
        }
        gout << refresh;
        for (int y = 0; y < H; ++y) {
            ASSERT_EQ(std::memcmp(static_cast<const Uint8*>(s->pixels) + y * s->pitch, eager.row(y),
                                  std::size_t(W) * 4),
                      0)
                << W << " x " << H << " window, frame " << frame_no << ", row " << y;
        }
    }
}

TEST(Refresh, repainting_only_changes_matches_drawing_everything) {
    for (const scene_shape& shape : {scene_shape{64, 48, 40, 30}, scene_shape{160, 120, 12, 9}}) {
        repaint_matches_eager_drawing(shape);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A box that takes the place of a text covering exactly the same pixels, in the same
// colour, still paints the pixels between the glyphs.
// Past 2^20 operations without a refresh the recording is painted at once. What it painted
// shows at the next refresh, even when the operations after it repeat the frame before
// from the same pen.
TEST(Refresh, frame_longer_than_the_recording_limit_shows_whole) {
    open_window(40, 30);
    gout << move_to(0, 0) << box(1, 1) << refresh; // leaves the pen at (0, 0), white
    constexpr int limit = 1 << 20;
    gout << color(255, 0, 0) << move_to(5, 5) << box(1, 1);
    for (int i = 3; i < limit - 1; ++i) {
        gout << move_to(20, 15);
    }
    gout << color(255, 255, 255); // the limit: painted, with the pen as the window opened
    gout << move_to(0, 0) << box(1, 1) << refresh;
    EXPECT_EQ(screen_at(5, 5), red);
    EXPECT_EQ(screen_at(0, 0), white);
}

TEST(Refresh, box_in_place_of_a_text_with_the_same_area_is_painted) {
    open_window(64, 48);
    canvas layout;
    layout.reset(64, 48);
    pen_state pen;
    pen.x = 10;
    pen.y = 30;
    const rect area = layout.text_area(pen, "Hg");
    ASSERT_FALSE(area.empty());
    gout << color(255, 255, 255) << move_to(10, 30) << text("Hg") << refresh;
    gout << color(255, 255, 255) << move_to(area.x0, area.y0)
         << box(area.x1 - area.x0 + 1, area.y1 - area.y0 + 1) << refresh;
    picture want(64, 48);
    want.fill(area.x0, area.y0, area.x1, area.y1, white);
    EXPECT_TRUE(same_picture(screen(), want));
}

// Two frames that differ only in one text over a black panel, as the game's lines are
// drawn: after the second refresh the window shows the new text exactly, cut at the right
// edge where it runs over, and nothing beyond it (a pixel past the last column would land
// at the start of the next row).
struct text_change {
    const char* name;
    int x;
    const char* before;
    const char* after;
};

void PrintTo(const text_change& c, std::ostream* os) {
    *os << c.name;
}

class TextChange : public ::testing::TestWithParam<text_change> {};

TEST_P(TextChange, shows_the_new_text_exactly) {
    const text_change& c = GetParam();
    open_window(120, 48);
    for (const char* s : {c.before, c.after}) {
        gout << move_to(0, 0) << color(0, 0, 0) << box(120, 48);
        gout << move_to(c.x, 30) << color(255, 255, 255) << text(s) << refresh;
    }
    picture want(120, 48);
    want.text(c.x, 30, c.after, white);
    EXPECT_TRUE(same_picture(screen(), want));
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, TextChange,
    ::testing::Values(text_change{"same_length_other_characters", 10, "abc", "abd"},
                      text_change{"same_length_one_character_each", 10, "RESTART", "RESTARS"},
                      text_change{"cut_at_the_right_edge", 115, "HHH", "HEH"},
                      text_change{"cut_at_the_right_edge_from_nothing", 113, "", "HHH"}),
    [](const auto& info) { return std::string(info.param.name); });

[[noreturn]] void allocate_beyond_memory() {
    std::vector<std::unique_ptr<char[]>> held;
    for (;;) {
        held.emplace_back(new char[std::size_t(1) << 40]);
    }
}

// An allocation that cannot be met ends the program with status 1 and no message, where
// it would otherwise abort with one.
TEST(Memory, running_out_ends_with_status_1_silently) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports a failed allocation itself";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(allocate_beyond_memory(), ::testing::ExitedWithCode(1), "^$");
}

// It ends at once: exit handlers and static destructors, which would want the memory that
// is missing, do not run.
TEST(Memory, running_out_runs_no_exit_handlers) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports a failed allocation itself";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto with_exit_handler = [] {
        std::atexit([] { std::fputs("an exit handler ran", stderr); });
        allocate_beyond_memory();
    };
    EXPECT_EXIT(with_exit_handler(), ::testing::ExitedWithCode(1), "^$");
}

// libX11 aborts where an allocation for its queue of requests fails, as it may while SDL
// opens a window under a burst of input: that ends the game as running out of memory does,
// with status 1 and nothing printed. Once the window is open an abort is an abort again.
TEST(Memory, an_abort_while_a_window_opens_ends_with_status_1_silently) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto abort_while_opening = [] {
        genv::silence opening;
        std::fputs("Assertion `node' failed.", stderr);
        std::abort();
    };
    EXPECT_EXIT(abort_while_opening(), ::testing::ExitedWithCode(1), "^$");
    auto abort_once_open = [] {
        { genv::silence opening; }
        std::abort();
    };
    EXPECT_EXIT(abort_once_open(), ::testing::KilledBySignal(SIGABRT), "");
}

// The window's factor comes from GDK_SCALE at each open; every test leaves it unset.
struct Scale : ::testing::Test {
    void TearDown() override {
        unsetenv("GDK_SCALE");
        open_window(64, 48);
    }
    static void open_at(const char* factor, int w, int h) {
        setenv("GDK_SCALE", factor, 1);
        open_window(w, h);
    }
    // Two frames, the second changing a few pixels here and there, as the game's are.
    static void draw(int frame_no) {
        gout << move_to(0, 0) << color(10, 20, 30) << box(64, 48);
        gout << move_to(3 + frame_no, 5) << color(255, 0, 0) << box(7, 3);
        gout << move_to(1, 30) << color(0, 0, 255) << text(frame_no == 0 ? "Hg" : "Hq");
        gout << move_to(63, 47) << color(255, 255, 255) << box(1, 1) << refresh;
    }
};

TEST_F(Scale, frames_are_presented_as_blocks_of_the_factor) {
    for (const char* factor : {"2", "3"}) {
        SCOPED_TRACE(std::string("GDK_SCALE=") + factor);
        std::vector<picture> plain;
        unsetenv("GDK_SCALE");
        open_window(64, 48);
        for (int frame_no = 0; frame_no < 2; ++frame_no) {
            draw(frame_no);
            plain.push_back(screen());
        }
        open_at(factor, 64, 48);
        const int n = std::atoi(factor);
        ASSERT_EQ(SDL_GetVideoSurface()->w, 64 * n);
        ASSERT_EQ(SDL_GetVideoSurface()->h, 48 * n);
        EXPECT_TRUE(same_picture(screen(), picture(64 * n, 48 * n)));
        for (int frame_no = 0; frame_no < 2; ++frame_no) {
            draw(frame_no);
            EXPECT_TRUE(same_picture(screen(), scaled(plain[std::size_t(frame_no)], n)))
                << "frame " << frame_no;
        }
    }
}

// Pointer positions are divided by the factor, rounded down: every window pixel of a
// block reports the block's frame pixel, up to the last pixel of the window.
TEST_F(Scale, pointer_positions_arrive_in_frame_coordinates) {
    open_at("3", 64, 48);
    struct point {
        int x, y;
    };
    const std::vector<std::pair<point, point>> cases = {
        {{0, 0}, {0, 0}}, {{2, 2}, {0, 0}},       {{3, 2}, {1, 0}},
        {{5, 6}, {1, 2}}, {{191, 143}, {63, 47}}, {{96, 0}, {32, 0}},
    };
    for (const auto& c : cases) {
        push_motion(c.first.x, c.first.y);
        push_press(btn_left, c.first.x, c.first.y);
        push_release(btn_left, c.first.x, c.first.y);
    }
    for (const auto& c : cases) {
        for (int k = 0; k < 3; ++k) {
            event ev;
            gin >> ev;
            ASSERT_EQ(ev.type, ev_mouse);
            EXPECT_EQ(ev.pos_x, c.second.x) << "from " << c.first.x << "," << c.first.y;
            EXPECT_EQ(ev.pos_y, c.second.y) << "from " << c.first.x << "," << c.first.y;
        }
    }
}

// Only a single digit from 2 to 8 asks for a factor; everything else means 1, silently.
TEST(ScaleSetting, only_whole_factors_from_2_to_8_count) {
    const char* means_one[] = {nullptr,
                               "",
                               "1",
                               "0",
                               "-2",
                               "+2",
                               " 2",
                               "2 ",
                               "02",
                               "2.5",
                               "1.5",
                               "2x",
                               "two",
                               "9",
                               "10",
                               "16",
                               "99999999999999999999999999999999"};
    for (const char* value : means_one) {
        EXPECT_EQ(asked_scale(value), 1) << (value == nullptr ? "unset" : value);
    }
    for (const char* value : {"2", "3", "4", "5", "6", "7", "8"}) {
        EXPECT_EQ(asked_scale(value), value[0] - '0') << value;
    }
}

// A window too large for the screen at the factor asked for is opened at the largest
// factor that fits (down to 1); so is one beyond SDL's 16383-pixel width, which itself
// still fits: 5461 pixels at factor 3 are exactly 16383, 8192 at factor 2 one more.
TEST(ScaleSetting, falls_back_to_the_largest_factor_that_fits) {
    struct fit_case {
        const char* value;
        unsigned w, h;
        int screen_w, screen_h, factor;
    } cases[] = {
        {"2", 600, 700, 1200, 1400, 2}, {"2", 600, 700, 1199, 1400, 1},
        {"2", 600, 700, 1200, 1399, 1}, {"2", 600, 700, 1024, 768, 1},
        {"8", 600, 700, 3840, 2160, 3}, {"4", 600, 700, 2560, 2880, 4},
        {"8", 4000, 100, 0, 0, 4},      {"3", 600, 700, 500, 500, 1},
        {"3", 5461, 100, 0, 0, 3},      {"2", 8192, 100, 0, 0, 1},
    };
    for (const fit_case& c : cases) {
        EXPECT_EQ(scale_for(asked_scale(c.value), c.w, c.h, c.screen_w, c.screen_h), c.factor)
            << c.value << " for " << c.w << "x" << c.h << " on " << c.screen_w << "x" << c.screen_h;
    }
}

// The room the window is fitted to is the monitor under the pointer, where a new window
// appears; the whole screen is what is left when no monitor holds the pointer. Here one
// screen of 2224 x 1400 holds a monitor of 1024 x 768 and, right of it, one of 1200 x 1400.
TEST(ScaleSetting, fits_the_monitor_under_the_pointer) {
    const screen_area small{0, 0, 1024, 768}, large{1024, 0, 1200, 1400};
    const screen_area whole{0, 0, 2224, 1400};
    struct pointer {
        bool on_screen;
        int x, y;
    };
    struct monitor_case {
        const char* name;
        screen_area whole;
        std::vector<screen_area> monitors;
        pointer at;
        const char* value;
        int factor;
    } cases[] = {
        {"on the small monitor", whole, {small, large}, {true, 500, 400}, "2", 1},
        {"on the large monitor", whole, {small, large}, {true, 1500, 700}, "2", 2},
        {"on the large monitor's first column", whole, {small, large}, {true, 1024, 0}, "2", 2},
        {"on the small monitor's last pixel", whole, {small, large}, {true, 1023, 767}, "2", 1},
        {"on the large monitor, asking more", whole, {small, large}, {true, 2223, 1399}, "3", 2},
        {"on the large monitor, asking for 1", whole, {small, large}, {true, 1500, 700}, "1", 1},
        {"listed in the other order", whole, {large, small}, {true, 500, 400}, "2", 1},
        {"below the small monitor, on none", whole, {small, large}, {true, 500, 1000}, "2", 2},
        {"just right of the only monitor", whole, {small}, {true, 1024, 100}, "2", 2},
        {"on another screen of the display", whole, {small, large}, {false, 500, 400}, "2", 2},
        {"without monitors", whole, {}, {true, 500, 400}, "2", 2},
        {"without monitors on a small screen", {0, 0, 1024, 768}, {}, {true, 500, 400}, "2", 1},
        {"without any size known", {0, 0, 0, 0}, {}, {false, 0, 0}, "8", 8},
        // Two outputs mirrored at the origin: each alone would take factor 2 in one
        // direction, but only 1200 x 1399 shows on both.
        {"on mirrored monitors",
         whole,
         {{0, 0, 1200, 1500}, {0, 0, 1300, 1399}},
         {true, 10, 10},
         "2",
         1},
    };
    for (const monitor_case& c : cases) {
        screen_layout layout;
        layout.whole = c.whole;
        layout.monitors = c.monitors;
        layout.pointer_on_screen = c.at.on_screen;
        layout.pointer_x = c.at.x;
        layout.pointer_y = c.at.y;
        const screen_area room = room_under_pointer(layout);
        EXPECT_EQ(scale_for(asked_scale(c.value), 600, 700, room.width, room.height), c.factor)
            << c.name;
    }
}

} // namespace
