// The label: black panel inside an untouched ring, text at baseline y + 20, changes
// shown only at the next draw.
#include "label.hpp"
#include "layout.hpp"
#include "support.hpp"

using namespace genv;

namespace {

constexpr rgb green{0, 128, 0};

// A 600 x 700 window painted green, so that untouched pixels are easy to tell.
void green_window() {
    open_window(600, 700);
    gout << move_to(0, 0) << color(0, 128, 0) << box(600, 700) << refresh;
}

picture green_picture() {
    return picture(600, 700, green);
}

// The green window with a 125 x 30 label at (10, 10) showing `text` in `colour`.
picture small_label(const std::string& text, rgb colour) {
    picture want = green_picture();
    want.fill(11, 11, 133, 38, black);
    want.text(12, 30, text, colour);
    return want;
}

// Draws the label, presents the frame and compares it with `want`.
::testing::AssertionResult draws(const Label& l, const picture& want) {
    l.draw();
    gout << refresh;
    return same_picture(screen(), want);
}

// The game's turn line, where the game places it.
TEST(Label, turn_line_panel_ring_and_text) {
    green_window();
    const layout_rect& t = turn_line_rect;
    Label turn(t.x, t.y, t.sx, t.sy, "Player 1's turn", 255, 255, 255);
    turn.draw();
    gout << refresh;
    const int x0 = t.x + 1, y0 = t.y + 1, x1 = t.x + t.sx - 2, y1 = t.y + t.sy - 2;
    picture want = green_picture();
    want.fill(x0, y0, x1, y1, black);
    want.text(t.x + 2, t.y + 20, "Player 1's turn", white);
    EXPECT_TRUE(same_picture(screen(), want));
    // The text's ink lies in the 15 characters' 120 columns from two right of the left
    // edge, and reaches two rows below the baseline.
    const extent e = ink(x0, y0, x1, y1, black);
    EXPECT_GE(e.x0, t.x + 2);
    EXPECT_LE(e.x1, t.x + 2 + 120 - 1);
    EXPECT_EQ(e.y1, t.y + 20 + 2); // the descenders of "y"
}

TEST(Label, empty_text_draws_the_panel_only) {
    green_window();
    Label empty(10, 10, 50, 30, "", 255, 255, 255);
    picture want = green_picture();
    want.fill(11, 11, 58, 38, black);
    EXPECT_TRUE(draws(empty, want));
}

TEST(Label, colour_components_wrap_to_their_low_eight_bits) {
    green_window();
    Label l(10, 10, 125, 30, "", 0, 0, 0);
    l.setColor(256, 300, 0);
    l.changeLabelText("DRAW");
    EXPECT_TRUE(draws(l, small_label("DRAW", rgb{0, 44, 0})));
}

TEST(Label, changes_show_only_at_the_next_draw) {
    green_window();
    Label l(10, 10, 125, 30, "Player 1's turn", 255, 255, 255);
    l.draw();
    gout << refresh;
    const picture before = screen();
    l.setColor(255, 0, 0);
    l.changeLabelText("Player 2 won");
    gout << refresh;
    EXPECT_TRUE(same_picture(screen(), before));
    EXPECT_TRUE(draws(l, small_label("Player 2 won", red)));
}

TEST(Label, colour_set_under_an_empty_text_shows_on_the_next_text) {
    green_window();
    Label l(10, 10, 125, 30, "x", 255, 255, 255);
    l.setColor(0, 0, 255);
    l.changeLabelText("");
    l.draw();
    l.changeLabelText("GAME OVER");
    EXPECT_TRUE(draws(l, small_label("GAME OVER", blue)));
}

TEST(Label, handle_changes_nothing) {
    green_window();
    Label l(10, 10, 125, 30, "Hello", 255, 255, 255);
    const event events[] = {
        {'a', 0, 0, 0, 0, ev_key}, {0, 20, 20, 0, 0, ev_mouse}, {0, 20, 20, btn_left, 0, ev_mouse}};
    for (const event& ev : events) {
        l.handle(ev);
    }
    EXPECT_TRUE(draws(l, small_label("Hello", white)));
}

// The game's result line, drawn after the turn line, where the game places both.
TEST(Label, later_label_blackens_the_descenders_of_the_turn_line) {
    green_window();
    const layout_rect &t = turn_line_rect, &w = result_line_rect;
    ASSERT_LE(w.y + 1, t.y + 20 + 2) << "the result line's panel misses the descenders";
    Label turn(t.x, t.y, t.sx, t.sy, "Player 1's turn", 255, 255, 255);
    Label result(w.x, w.y, w.sx, w.sy, "", 255, 255, 255);
    turn.draw();
    result.draw();
    gout << refresh;
    picture want = green_picture();
    want.fill(t.x + 1, t.y + 1, t.x + t.sx - 2, t.y + t.sy - 2, black);
    want.text(t.x + 2, t.y + 20, "Player 1's turn", white);
    want.fill(w.x + 1, w.y + 1, w.x + w.sx - 2, w.y + w.sy - 2, black);
    EXPECT_TRUE(same_picture(screen(), want));
    EXPECT_EQ(ink(w.x + 1, w.y + 1, w.x + w.sx - 2, w.y + w.sy - 2, black).empty(), true);
}

TEST(Label, long_text_runs_over_the_panel_to_the_window_edge) {
    green_window();
    Label l(560, 10, 20, 30, "HHHHHHHH", 255, 255, 255);
    picture want = green_picture();
    want.fill(561, 11, 578, 38, black);
    want.text(562, 30, "HHHHHHHH", white);
    EXPECT_TRUE(draws(l, want));
}

TEST(Label, thin_labels_paint_a_line_or_nothing) {
    struct {
        int w, h;
        int x1, y1; // the panel's far corner, or -1 for none
    } cases[] = {{2, 30, 11, 38}, {30, 2, 38, 11}, {2, 2, -1, -1}, {3, 3, 11, 11}};
    for (const auto& c : cases) {
        green_window();
        Label l(10, 10, c.w, c.h, "", 255, 255, 255);
        picture want = green_picture();
        if (c.x1 >= 0) {
            want.fill(11, 11, c.x1, c.y1, black);
        }
        EXPECT_TRUE(draws(l, want)) << c.w << " x " << c.h;
    }
}

TEST(Label, panel_reaching_past_the_window_is_dropped_but_text_drawn) {
    green_window();
    Label l(500, 650, 125, 60, "Hi", 255, 255, 255);
    picture want = green_picture();
    want.text(502, 670, "Hi", white);
    EXPECT_TRUE(draws(l, want));
}

} // namespace
