// The application's event loop: focus by the strict hit test, delivery to the focused
// widget only, every widget drawn and one frame presented per event, Escape and closing.
#include "application.hpp"
#include "support.hpp"

#include <functional>

using namespace genv;

namespace {

// Records what it receives and how often it is drawn; paints its rectangle in its colour.
struct Recorder : Widget {
    rgb paint;
    // Kept in order of delivery, so a test can check how many events reached this widget as well
    // as what each one held.
    std::vector<event> got;
    mutable int draws = 0;
    // Runs after the event is recorded, so a test can change the application in the middle of a
    // delivery. It is empty unless a test sets it, and handle() checks first because calling an
    // empty std::function throws.
    std::function<void()> on_handle;

    Recorder(int x, int y, int sx, int sy, rgb c = white) : Widget(x, y, sx, sy), paint(c) {}
    void draw() const override {
        ++draws;
        gout << move_to(_x, _y) << color(paint.r, paint.g, paint.b) << box(_size_x, _size_y);
    }
    void handle(event ev) override {
        got.push_back(ev);
        if (on_handle) {
            on_handle();
        }
    }
};

// Opens the application's inner state to the tests: Run becomes callable from outside, and the
// focus and the widget count become readable. set_size has to come before Run, which opens the
// window with that size.
struct TestApp : Application {
    using Application::Run;
    std::uint32_t focused() const { return focus; }
    std::size_t count() const { return widgets.size(); }
    void set_size(std::uint32_t w, std::uint32_t h) {
        XX = w;
        YY = h;
    }
};

void push_escape() {
    push_key(SDLK_ESCAPE, 27, true);
}

TEST(Application, starts_with_the_window_size_and_no_focus) {
    TestApp app;
    // The focus is an index in order of registration, so the largest 32-bit value stands for no
    // widget.
    EXPECT_EQ(app.focused(), 0xFFFFFFFFu);
    EXPECT_EQ(app.count(), 0u);
    // Run blocks the test's own thread, so the event that ends it has to be queued beforehand.
    push_escape();
    app.Run();
    SDL_Surface* s = SDL_GetVideoSurface();
    EXPECT_EQ(s->w, 600);
    EXPECT_EQ(s->h, 700);
}

TEST(Application, first_event_escape_returns_without_drawing) {
    TestApp app;
    Recorder a(10, 10, 50, 50);
    app.addWidget(&a);
    push_escape();
    app.Run();
    EXPECT_EQ(a.draws, 0);
    EXPECT_TRUE(a.got.empty());
    EXPECT_TRUE(same_picture(screen(), picture(600, 700)));
}

TEST(Application, no_widgets_reads_every_event_until_escape) {
    TestApp app;
    push_motion(5, 5);
    push_key_press(SDLK_a, 'a');
    push_escape();
    push_motion(7, 7);
    app.Run();
    // The event after Escape is still unread.
    event ev{};
    ASSERT_TRUE(gin >> ev);
    // The x of 7 tells this motion from the one at 5, which Run has already read.
    EXPECT_EQ(ev.pos_x, 7);
}

TEST(Application, keys_before_any_hit_reach_nobody_but_every_event_draws) {
    TestApp app;
    Recorder a(10, 10, 50, 50);
    app.addWidget(&a);
    push_key_press(SDLK_a, 'a');
    push_motion(200, 200); // outside every widget
    push_escape();
    app.Run();
    EXPECT_TRUE(a.got.empty());
    // push_key_press accounts for two of the draws and the motion for the third. The Escape that
    // ends the loop adds none.
    EXPECT_EQ(a.draws, 3);
    EXPECT_EQ(app.focused(), 0xFFFFFFFFu);
    EXPECT_EQ(screen_at(10, 10), white);
}

TEST(Application, overlap_goes_to_the_widget_registered_last) {
    TestApp app;
    Recorder a(0, 0, 100, 100, red), b(50, 50, 100, 100, blue);
    app.addWidget(&a);
    app.addWidget(&b);
    // Both rectangles hold this point: a covers columns and rows 0 to 99, b 50 to 149.
    push_press(1, 75, 75);
    push_escape();
    app.Run();
    EXPECT_TRUE(a.got.empty());
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].button, 1);
    EXPECT_EQ(app.focused(), 1u);
    // Drawn in order of registration: the later one lies on top.
    EXPECT_EQ(screen_at(75, 75), blue);
    // This point lies in a alone, so it stays red although b was drawn later.
    EXPECT_EQ(screen_at(25, 25), red);
}

TEST(Application, edge_lines_do_not_take_the_focus) {
    TestApp app;
    Recorder a(10, 10, 50, 50);
    app.addWidget(&a);
    // The rectangle covers columns and rows 10 to 59. Each motion keeps one coordinate at 30, well
    // inside, so that the other alone decides the hit.
    push_motion(10, 30); // left edge line
    push_motion(30, 10); // top edge line
    push_motion(60, 30); // first column beyond
    // Keys go to the focused widget, so this one would show up in a.got had any of the motions
    // taken the focus.
    push_key_press(SDLK_a, 'a');
    push_escape();
    app.Run();
    EXPECT_TRUE(a.got.empty());
    EXPECT_EQ(app.focused(), 0xFFFFFFFFu);
}

TEST(Application, focus_stays_for_misses_and_keys) {
    TestApp app;
    Recorder a(10, 10, 50, 50), b(100, 10, 50, 50);
    app.addWidget(&a);
    app.addWidget(&b);
    push_motion(20, 20);   // into a
    push_motion(300, 300); // outside everything: still a's
    // Sends the key going down and no release, which keeps the count below at exactly three.
    push_key(SDLK_b, 'b', true);
    push_escape();
    app.Run();
    ASSERT_EQ(a.got.size(), 3u);
    EXPECT_EQ(a.got[1].pos_x, 300);
    EXPECT_EQ(a.got[2].type, ev_key);
    EXPECT_EQ(a.got[2].keycode, 'b');
    EXPECT_TRUE(b.got.empty());
}

TEST(Application, a_release_moves_the_focus_like_any_mouse_event) {
    TestApp app;
    Recorder a(10, 10, 50, 50), b(100, 10, 50, 50);
    app.addWidget(&a);
    app.addWidget(&b);
    push_press(1, 20, 20);
    // The point is inside b, so the release goes there although the press began on a: a held
    // button does not tie the pointer to a widget.
    push_release(1, 120, 20);
    push_press(4, 30, 30); // a wheel notch over a
    push_escape();
    app.Run();
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_EQ(a.got[0].button, 1);
    EXPECT_EQ(a.got[1].button, 4);
    ASSERT_EQ(b.got.size(), 1u);
    // A release carries its button's number negated, so button 1 arrives as -1.
    EXPECT_EQ(b.got[0].button, -1);
}

TEST(Application, widget_registered_while_handling_is_drawn_in_the_same_event) {
    TestApp app;
    Recorder a(10, 10, 50, 50), late(200, 200, 20, 20, red);
    a.on_handle = [&] {
        // Without this check, every further event delivered to a would register the same widget
        // again.
        if (app.count() == 1) {
            app.addWidget(&late);
        }
    };
    app.addWidget(&a);
    push_motion(20, 20);
    push_escape();
    app.Run();
    // The one draw belongs to the motion whose handling registered the widget, so the drawing pass
    // comes after delivery and sees the new entry.
    EXPECT_EQ(late.draws, 1);
    EXPECT_EQ(screen_at(205, 205), red);
}

TEST(Application, run_returns_at_once_when_the_window_cannot_open) {
    TestApp app;
    // A width of 0 keeps the window from opening. No Escape is queued in this test, so Run has to
    // return without one.
    app.set_size(0, 700);
    Recorder a(10, 10, 50, 50);
    app.addWidget(&a);
    push_motion(20, 20);
    app.Run();
    EXPECT_FALSE(gout);
    EXPECT_EQ(a.draws, 0);
    event ev{};
    ASSERT_TRUE(gin >> ev); // the motion was not read by Run
    EXPECT_EQ(ev.pos_x, 20);
}

// Runs in the child process of the death test, so the closed state of gin does not reach the tests
// that follow.
void run_until_closed() {
    TestApp app;
    Recorder a(10, 10, 50, 50);
    app.addWidget(&a);
    push_motion(20, 20);
    push_quit();
    app.Run();
    // The exit status is the only result the parent checks. It is 0 when the motion was delivered
    // and drawn once, the closing added neither an event nor a draw, and gin reads as ended.
    _exit(a.got.size() == 1 && a.draws == 1 && !gin ? 0 : 1);
}

TEST(Application, closing_the_window_ends_run) {
    // In this style the child starts the test binary afresh and runs only this test, instead of
    // going on from a fork of the parent's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_until_closed(), ::testing::ExitedWithCode(0), "");
}

} // namespace
