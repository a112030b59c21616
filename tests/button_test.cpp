// The push button: frame, face and caption; which events run the action; the pressed look.
#include "button.hpp"
#include "support.hpp"

using namespace genv;

namespace {

// The expected window for a button at 540, 20 of size 60 by 30. Both corners of a fill are
// included, so the frame ends at column 540 + 60 - 1 = 599 and row 49, and the face lies one pixel
// further in. The caption starts two columns from the left edge, with its baseline 20 rows below
// the top.
picture restart_picture(rgb face) {
    picture want(600, 700);
    want.fill(540, 20, 599, 49, white);
    want.fill(541, 21, 598, 48, face);
    want.text(542, 40, "RESTART", white);
    return want;
}

struct Fixture : ::testing::Test {
    int runs = 0;
    // Built together with the fixture, before SetUp opens the window, so drawing has to wait until
    // then.
    Button button{540, 20, 60, 30, "RESTART", [this] { ++runs; }};
    void SetUp() override { open_window(600, 700); }
    picture drawn() {
        button.draw();
        gout << refresh;
        return screen();
    }
};

using ButtonTest = Fixture;

TEST_F(ButtonTest, draws_frame_black_face_and_caption_before_any_event) {
    EXPECT_TRUE(same_picture(drawn(), restart_picture(black)));
    // The caption stays inside the face: columns 542 to 597.
    const extent e = ink(541, 21, 598, 48, black);
    EXPECT_GE(e.x0, 542);
    EXPECT_LE(e.x1, 597);
    // The baseline is row 40, and no letter of the caption reaches below it.
    EXPECT_LE(e.y1, 40);
}

TEST_F(ButtonTest, qualifying_press_runs_the_action_at_once_and_shows_red) {
    // The fields are the key, the pointer's x and y, the button, a number that only the timer case
    // sets, and the type. The point 570, 35 is the button's centre: 540 + 30, 20 + 15.
    button.handle(event{0, 570, 35, btn_left, 0, ev_mouse});
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(same_picture(drawn(), restart_picture(red)));
    button.handle(event{0, 570, 35, -btn_left, 0, ev_mouse});
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(same_picture(drawn(), restart_picture(black)));
}

TEST_F(ButtonTest, which_events_run_the_action) {
    // The rows pin the clickable area to columns 541 to 599 and rows 21 to 49: the left and top
    // frame lines are outside it, the right and bottom ones inside. The key and timer rows carry a
    // left press's position and button, so only their type can rule them out.
    struct {
        const char* name;
        event ev;
        bool runs;
    } cases[] = {
        {"left press inside", {0, 570, 35, btn_left, 0, ev_mouse}, true},
        {"top-left clickable pixel", {0, 541, 21, btn_left, 0, ev_mouse}, true},
        {"right frame line", {0, 599, 35, btn_left, 0, ev_mouse}, true},
        {"bottom frame line", {0, 570, 49, btn_left, 0, ev_mouse}, true},
        {"left frame line", {0, 540, 35, btn_left, 0, ev_mouse}, false},
        {"top frame line", {0, 570, 20, btn_left, 0, ev_mouse}, false},
        {"below the button", {0, 570, 50, btn_left, 0, ev_mouse}, false},
        {"left release", {0, 570, 35, -btn_left, 0, ev_mouse}, false},
        {"movement", {0, 570, 35, 0, 0, ev_mouse}, false},
        {"middle press", {0, 570, 35, btn_middle, 0, ev_mouse}, false},
        {"right press", {0, 570, 35, btn_right, 0, ev_mouse}, false},
        {"wheel up", {0, 570, 35, btn_wheelup, 0, ev_mouse}, false},
        {"wheel down", {0, 570, 35, btn_wheeldown, 0, ev_mouse}, false},
        {"key with the pointer's numbers", {'a', 570, 35, btn_left, 0, ev_key}, false},
        {"timer", {0, 570, 35, btn_left, 5, ev_timer}, false},
    };
    for (const auto& c : cases) {
        runs = 0;
        button.handle(c.ev);
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
        EXPECT_TRUE(same_picture(drawn(), restart_picture(c.runs ? red : black))) << c.name;
        // A plain motion clears the red face, so each case starts from an unpressed button.
        button.handle(event{0, 0, 0, 0, 0, ev_mouse});
    }
}

TEST_F(ButtonTest, any_next_event_clears_the_pressed_look) {
    // The last of these is inside the button, so the look clears even when the pointer has not
    // left it.
    const event next[] = {{'x', 0, 0, 0, 0, ev_key},
                          {0, 10, 10, 0, 0, ev_mouse},
                          {0, 570, 35, btn_right, 0, ev_mouse}};
    for (const event& ev : next) {
        button.handle(event{0, 570, 35, btn_left, 0, ev_mouse});
        button.handle(ev);
        EXPECT_TRUE(same_picture(drawn(), restart_picture(black)));
    }
}

TEST_F(ButtonTest, press_while_pressed_runs_the_action_again) {
    button.handle(event{0, 570, 35, btn_left, 0, ev_mouse});
    // No release comes between the two presses: the action runs for each press, not for each
    // change from unpressed to pressed.
    button.handle(event{0, 571, 36, btn_left, 0, ev_mouse});
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(same_picture(drawn(), restart_picture(red)));
}

TEST(Button, empty_action_still_shows_the_press) {
    open_window(600, 700);
    // With nullptr there is no action to call, so handle() has to check before calling, and the
    // red face must not depend on the action.
    Button b(540, 20, 60, 30, "RESTART", nullptr);
    EXPECT_NO_THROW(b.handle(event{0, 570, 35, btn_left, 0, ev_mouse}));
    b.draw();
    gout << refresh;
    EXPECT_TRUE(same_picture(screen(), restart_picture(red)));
}

TEST(Button, beyond_the_window_edge_loses_frame_then_face) {
    open_window(600, 700);
    // The frame would end at column 541 + 60 - 1 = 600, one past the window's last, and is dropped
    // whole instead of being clipped. The face ends at 599 and still fits.
    Button one(541, 20, 60, 30, "OK", [] {});
    one.draw();
    gout << refresh;
    picture want(600, 700);
    want.fill(542, 21, 599, 48, black);
    want.text(543, 40, "OK", white);
    EXPECT_TRUE(same_picture(screen(), want));

    open_window(600, 700);
    // One column further right the face would also end at 600, so it is dropped too and only the
    // caption remains.
    Button two(542, 20, 60, 30, "OK", [] {});
    two.draw();
    gout << refresh;
    picture bare(600, 700);
    bare.text(544, 40, "OK", white);
    EXPECT_TRUE(same_picture(screen(), bare));
}

} // namespace
