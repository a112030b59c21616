// The kit alone in a real X server: what real X input becomes through SDL's X11 driver,
// and the icon it gives the window.
#include "event_rescue.hpp"
#include "graphics.hpp"
#include "probe_icon.hpp"
#include "suite.hpp"
#include "window_icon.hpp"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The kit's probe program on the suite's server, started with the pointer parked outside
// its window-to-be.
launch probe_launch() {
    x().move_root(1020, 760);
    x().sync();
    launch l = game_on(server().display());
    l.program = KIT_PROBE;
    return l;
}

// The kit sets exactly the pictures a program gives, in their order, leaving out an empty
// one; a program that gives none leaves its window without an icon.
TEST(KitProbe, window_has_exactly_the_icon_the_program_gives) {
    using icon = xclient::icon;
    const std::vector<icon> given = {
        {3, 2, {std::begin(probe_icon_3x2), std::end(probe_icon_3x2)}},
        {1, 1, {std::begin(probe_icon_1x1), std::end(probe_icon_1x1)}}};
    for (const bool with_icon : {true, false}) {
        SCOPED_TRACE(with_icon ? "with --icon" : "without");
        launch probe_on = probe_launch();
        if (with_icon) {
            probe_on.args = {"--icon"};
        }
        child_process probe(probe_on);
        const Window pw = x().wait_window(200, 100);
        ASSERT_NE(pw, 0u);
        ASSERT_TRUE(probe.wait_idle());
        // The probe sent the property before it went to sleep; the server may take a moment.
        std::vector<icon> got = x().window_icon(pw);
        for (int i = 0; i < 100 && with_icon && got.empty(); ++i) {
            std::this_thread::sleep_for(milliseconds(20));
            got = x().window_icon(pw);
        }
        EXPECT_TRUE(got == (with_icon ? given : std::vector<icon>{}))
            << got.size() << " pictures, the first " << (got.empty() ? 0 : got[0].width) << " x "
            << (got.empty() ? 0 : got[0].height);
        // Ended as a close is, without depending on which window a close would reach.
        kill(probe.pid(), SIGTERM);
        ASSERT_EQ(probe.wait_exit(), 0);
        EXPECT_EQ(probe.output(), "end\n");
    }
}

// The probe's lines as event records, up to the one that says input ended; `ended` says
// whether that line came.
std::vector<std::vector<int>> records_of(const std::string& output, bool* ended = nullptr) {
    std::istringstream lines(output);
    std::vector<std::vector<int>> out;
    std::string line;
    while (std::getline(lines, line) && line != "end") {
        std::istringstream fields(line);
        std::vector<int> ev(6);
        for (int& f : ev) {
            fields >> f;
        }
        out.push_back(ev);
    }
    if (ended != nullptr) {
        *ended = line == "end";
    }
    return out;
}

// The icon's property goes under the atom the session learnt from the display check, or
// under one interned on the spot where the check did not learn it (a server that left the
// check's questions unanswered): either way the window carries the pictures given.
TEST(KitIcon, is_put_whether_or_not_the_atom_was_known) {
    Display* dpy = XOpenDisplay(server().display().c_str());
    ASSERT_NE(dpy, nullptr);
    const std::uint32_t argb[] = {0xff102030, 0xff405060};
    const genv::icon_picture pictures[] = {{2, 1, argb}};
    genv::set_window_icon(pictures, 1);
    const std::vector<xclient::icon> want = {{2, 1, {std::begin(argb), std::end(argb)}}};
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "atom known" : "atom not known");
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        const unsigned long atom = known ? XInternAtom(dpy, "_NET_WM_ICON", False) : 0;
        genv::put_window_icon(dpy, w, atom);
        XSync(dpy, False);
        EXPECT_EQ(x().window_icon(w), want);
        XDestroyWindow(dpy, w);
    }
    genv::set_window_icon(nullptr, 0);
    XCloseDisplay(dpy);
}

// The kit alone: real X input, through SDL's X11 driver, becomes the documented records.
// Classic SDL 1.2 discards the whole event queue while it sets a video mode, after its
// window is mapped. The keeper puts back exactly the input the queue lost, once and in the
// server's order, ahead of the input read after the discard; with nothing discarded it
// puts back nothing, so that no event is read twice.
TEST(KitInputKept, input_a_discarded_queue_lost_comes_back_once_and_in_order) {
    struct input {
        int type;
        unsigned button;
        bool operator==(const input& o) const { return type == o.type && button == o.button; }
    };
    const std::vector<input> first = {
        {EnterNotify, 0}, {MotionNotify, 0}, {ButtonPress, 1}, {ButtonRelease, 1}};
    const std::vector<input> later = {{ButtonPress, 3}, {ButtonRelease, 3}};
    for (const bool discarded : {true, false}) {
        SCOPED_TRACE(discarded ? "queue discarded" : "nothing discarded");
        xvfb own(400, 300);
        xclient on(own.display());
        Display* d = XOpenDisplay(own.display().c_str());
        ASSERT_NE(d, nullptr);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(d, w,
                     StructureNotifyMask | EnterWindowMask | ButtonPressMask | ButtonReleaseMask |
                         PointerMotionMask);
        XMapWindow(d, w);
        XEvent e;
        XWindowEvent(d, w, StructureNotifyMask, &e);
        while (e.type != MapNotify) {
            XWindowEvent(d, w, StructureNotifyMask, &e);
        }
        on.move_root(300, 200);
        on.sync();
        XSync(d, True);

        genv::event_rescue::keeper kept(d);
        on.move(w, 50, 50);
        on.button(1, true);
        on.button(1, false);
        on.sync();
        XSync(d, discarded ? True : False);
        on.button(3, true);
        on.button(3, false);
        on.sync();
        XSync(d, False);
        EXPECT_EQ(kept.put_back(), discarded ? int(first.size()) : 0);

        std::vector<input> got;
        while (XPending(d) > 0) {
            XNextEvent(d, &e);
            got.push_back(
                {e.type, e.type == ButtonPress || e.type == ButtonRelease ? e.xbutton.button : 0u});
        }
        std::vector<input> want = first;
        want.insert(want.end(), later.begin(), later.end());
        EXPECT_TRUE(got == want) << got.size() << " events read, " << want.size() << " sent";
        XCloseDisplay(d);
    }
}

TEST(KitProbe, real_x_input_becomes_the_documented_event_records) {
    launch probe_on = probe_launch();
    child_process probe(probe_on);
    const Window pw = x().wait_window(200, 100);
    ASSERT_NE(pw, 0u);
    ASSERT_TRUE(probe.wait_idle());
    x().move(pw, 50, 40);
    // SDL2 reads the whole keyboard's state anew when the pointer enters its window, at the
    // time it handles the news, and takes a key held by then as pressed from the start. So
    // no key goes down before the probe has seen the pointer come in.
    x().sync();
    ASSERT_TRUE(probe.wait_idle());
    for (int b = 1; b <= 5; ++b) {
        x().button(b, true);
        x().button(b, false);
    }
    // Each letter key is pressed once: SDL2 takes a release that another press of the same
    // key follows within 2 ms for auto-repeat, and XTEST input comes that fast. With Ctrl,
    // either of the two, X's translation gives control codes: Ctrl+[ types Escape, Ctrl+C
    // 3, Ctrl+] 29.
    x().tap(XK_a);
    x().key(XK_Shift_L, true);
    x().tap(XK_b);
    x().key(XK_Shift_L, false);
    x().key(XK_Control_L, true);
    x().tap(XK_bracketleft);
    x().tap(XK_c);
    x().key(XK_Control_L, false);
    x().key(XK_Control_R, true);
    x().tap(XK_bracketright);
    x().key(XK_Control_R, false);
    for (unsigned long k : {XK_Up, XK_F1, XK_Return, XK_Escape}) {
        x().tap(k);
    }
    x().sync();
    ASSERT_TRUE(probe.wait_idle());
    x().close(pw);
    ASSERT_EQ(probe.wait_exit(), 0);

    bool ended = false;
    std::vector<std::vector<int>> got;
    for (const std::vector<int>& ev : records_of(probe.output(), &ended)) {
        if (ev[5] == 2 && ev[3] == 0) {
            EXPECT_EQ(ev, (std::vector<int>{0, 50, 40, 0, 0, 2})) << "a movement";
            continue;
        }
        got.push_back(ev);
    }
    EXPECT_TRUE(ended) << "the probe's input did not end with the window";
    std::vector<std::vector<int>> want;
    for (int b = 1; b <= 5; ++b) {
        want.push_back({0, 50, 40, b, 0, 2});
        want.push_back({0, 50, 40, -b, 0, 2});
    }
    const int lshift = 0x10000 + 13, rctrl = 0x10000 + 14, lctrl = 0x10000 + 15;
    const int up = 0x10000, f1 = 0x20001;
    for (int code : std::vector<int>{'a', -'a', lshift, 'B',    -'B',  -lshift, lctrl, 27,
                                     -27, 3,    -3,     -lctrl, rctrl, 29,      -29,   -rctrl,
                                     up,  -up,  f1,     -f1,    13,    -13,     27,    -27}) {
        want.push_back({code, 0, 0, 0, 0, 1});
    }
    EXPECT_EQ(got, want);
}

// A button pressed in the window and released after a drag out of it, past the right edge
// or the left: the X server sends the release to the window the press was in, and the
// kit gives it, and every movement meanwhile, a position on the window's edge, never one
// outside it. Where SDL grabs the pointer while a button is held, as SDL2 and SDL3 do by
// default and a user may ask again with SDL_MOUSE_AUTO_CAPTURE=1, sdl12-compat passes
// positions outside the window on: up to the window's width, and a negative one wrapped
// to 16 bits.
TEST(KitProbe, drag_out_of_the_window_is_held_to_its_edge) {
    struct drag_case {
        const char* name;
        std::vector<std::string> env;
        int to_x, edge_x;
    } cases[] = {
        {"past the right edge", {}, 260, 199},
        {"past the left edge", {}, -60, 0},
        {"past the right edge, grabbed", {"SDL_MOUSE_AUTO_CAPTURE=1"}, 260, 199},
        {"past the left edge, grabbed", {"SDL_MOUSE_AUTO_CAPTURE=1"}, -60, 0},
    };
    for (const drag_case& c : cases) {
        SCOPED_TRACE(c.name);
        launch probe_on = probe_launch();
        probe_on.env = c.env;
        child_process probe(probe_on);
        const Window pw = x().wait_window(200, 100);
        ASSERT_NE(pw, 0u);
        ASSERT_TRUE(probe.wait_idle());
        // Room on both sides of the window for the pointer to leave it.
        XMoveWindow(x().display(), pw, 300, 300);
        x().sync();
        ASSERT_TRUE(probe.wait_idle());
        x().move(pw, 50, 40);
        x().sync();
        ASSERT_TRUE(probe.wait_idle());
        x().button(1, true);
        x().move(pw, c.to_x, 40);
        x().sync();
        ASSERT_TRUE(probe.wait_idle());
        x().button(1, false);
        x().sync();
        ASSERT_TRUE(probe.wait_idle());
        kill(probe.pid(), SIGTERM);
        ASSERT_EQ(probe.wait_exit(), 0);

        std::vector<int> release;
        for (const std::vector<int>& ev : records_of(probe.output())) {
            EXPECT_TRUE(ev[1] >= 0 && ev[1] < 200 && ev[2] >= 0 && ev[2] < 100)
                << "a record at " << ev[1] << "," << ev[2];
            if (ev[3] == -1) {
                release = ev;
            }
        }
        EXPECT_EQ(release, (std::vector<int>{0, c.edge_x, 40, -1, 0, 2}));
    }
}

// What another client makes up and sends the window (XSendEvent) is not the window
// system's word. A ConfigureNotify made up so tells the window's position, never its size:
// after one saying 1 x 1 or 0 x 0, or twenty saying 65535 x 65535, the board still shows
// as it was and a click marks the cell under the pointer. Under a limit of 4 GB of address
// space (but under the address sanitizer), so that a game that took the size for true
// fails instead of taking the machine's memory, as a surface of that size would (16 GB).
struct made_up_size {
    const char* name;
    int width, height, times;
};

void PrintTo(const made_up_size& c, std::ostream* os) {
    *os << c.name;
}

struct MadeUpSize : Game, ::testing::WithParamInterface<made_up_size> {
    void SetUp() override {}
};

TEST_P(MadeUpSize, leaves_the_window_as_it_is_and_clicks_where_they_are_shown) {
    const made_up_size c = GetParam();
    on().move_root(1020, 760);
    on().sync();
    launch run = game_on(display);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory fits no such limit; it runs without one.
    run.address_space_kib = 4L << 20;
#endif
    game = std::make_unique<child_process>(run);
    w = on().wait_window(window_width, window_height);
    ASSERT_NE(w, 0u);
    settle();
    begin();
    for (int i = 0; i < c.times; ++i) {
        on().made_up_configure(w, c.width, c.height);
    }
    settle();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    play({{3, 3}, {last_column, last_row}});
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
}

INSTANTIATE_TEST_SUITE_P(Lies, MadeUpSize,
                         ::testing::Values(made_up_size{"one_pixel", 1, 1, 1},
                                           made_up_size{"no_pixels", 0, 0, 1},
                                           made_up_size{"largest_twenty_times", 65535, 65535, 20}),
                         [](const ::testing::TestParamInfo<made_up_size>& i) {
                             return std::string(i.param.name);
                         });

// Key and button events another client makes up are dropped, as xterm drops them: a
// made-up Escape does not end the game, a made-up click marks no cell. Real input does
// both as before.
TEST_F(Game, input_another_client_makes_up_is_ignored) {
    begin();
    on().made_up_button(w, cell_x(3), cell_y(3), 1, true);
    on().made_up_button(w, cell_x(3), cell_y(3), 1, false);
    on().made_up_key(w, XK_Escape, true);
    on().made_up_key(w, XK_Escape, false);
    settle();
    EXPECT_FALSE(game->ended_within(milliseconds(0))) << "a made-up Escape ended the game";
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    play({{4, 4}});
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
}

// Input that the server sends while the kit waits for an answer of its own, after SDL has
// read what had come, is read into Xlib's queue by that wait, where a wait on the
// connection would not see it: the kit looks there before it sleeps, so an Escape sent
// just then ends the game at once, not at the next event of any kind. The kit asks the
// server after SDL's pump when the desktop's resources change (it reads them again) and,
// beneath sdl12-compat, when the window's picture was lost (it presents the frame again
// and waits until the server has it); classic SDL 1.2 repaints a lost picture itself and
// tells the kit nothing. The proxy hands the game the news alone, and the Escape only
// with the answer to the kit's first question. The news comes twice, the first time so
// that SDL2, which asks the server for the name of a root window's property it has not
// seen, knows it by the second and takes the news without a question of its own.
struct asking_case {
    const char* name;
    int news;                       // the event's type
    bool sdl2_only;                 // news the kit is given only beneath sdl12-compat
    int (*first_request)(Display*); // the major opcode of the kit's question
    void (*make_news)(Display*, Window);
};

void PrintTo(const asking_case& c, std::ostream* os) {
    *os << c.name;
}

struct KitAsking : ::testing::TestWithParam<asking_case> {};

TEST_P(KitAsking, input_arriving_while_the_kit_asks_the_server_is_not_left_waiting) {
    const asking_case c = GetParam();
    xvfb own;
    xclient on(own.display());
    on.move_root(1020, 760);
    on.sync();
    delay_proxy link(own.display(), milliseconds(0));
    child_process g(game_on(link.display()));
    const Window win = on.wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    if (c.sdl2_only && !g.over_sdl2()) {
        GTEST_SKIP() << "classic SDL 1.2 handles this news itself";
    }
    ASSERT_TRUE(moves_until_shown(on, win, inside_x, inside_y,
                                  frame(empty_board(), "Player 1's turn"), tag()));
    on.move(win, below_x, below_y);
    on.sync();
    ASSERT_TRUE(g.wait_idle());
    Display* d = on.display();
    const long replies = link.counts().replies;
    c.make_news(d, win);
    on.sync();
    ASSERT_TRUE(eventually([&] { return link.counts().replies > replies; }))
        << "the game did not ask the server after the news";
    ASSERT_TRUE(g.wait_idle());
    link.hold_after_event(c.news);
    ASSERT_TRUE(eventually([&] { return link.counts().holds_asked == 1; }));
    c.make_news(d, win);
    on.tap(XK_Escape);
    on.sync();
    ASSERT_TRUE(eventually([&] { return link.counts().holding + link.counts().holds_ended > 0; }))
        << "the news did not reach the game";
    ASSERT_TRUE(eventually([&] { return link.counts().holds_ended == 1; }))
        << "the game did not ask the server after the news";
    ASSERT_EQ(link.counts().hold_ended_by, c.first_request(d))
        << "something else asked the server first, before the kit's question";
    const bool ended = g.ended_within(milliseconds(20000));
    if (!ended) {
        // Any event wakes the game, and it finds the Escape then.
        on.move(win, below_x + 1, below_y);
        on.sync();
    }
    EXPECT_TRUE(ended) << "the Escape waited in Xlib's queue"
                       << (g.ended_within(milliseconds(5000)) ? " until the pointer moved" : "");
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// The resources a desktop gives its programs, with the factor the game opened at.
void write_resources(Display* d, Window) {
    const std::string resources = "Xft.dpi:\t96\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    int(resources.size()));
}

int get_property(Display*) {
    return X_GetProperty;
}

// The window's picture lost, as when another window that covered it goes away.
void clear_window(Display* d, Window w) {
    XClearArea(d, w, 0, 0, 0, 0, True);
}

// SDL presents through shared memory where the server grants it, else in the request.
int put_image(Display* d) {
    int shm = 0, event = 0, error = 0;
    return XQueryExtension(d, "MIT-SHM", &shm, &event, &error) ? shm : X_PutImage;
}

INSTANTIATE_TEST_SUITE_P(Queued, KitAsking,
                         ::testing::Values(asking_case{"reading_the_resources", PropertyNotify,
                                                       false, get_property, write_resources},
                                           asking_case{"presenting_a_lost_picture", Expose, true,
                                                       put_image, clear_window}),
                         [](const ::testing::TestParamInfo<asking_case>& i) {
                             return std::string(i.param.name);
                         });

// A figure of the probe's memory from /proc, in kB: VmHWM for the peak, VmRSS for now.
long memory_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Pointer movements and keymap notices sent as fast as a client can, with a click and a
// key between each batch: the probe's memory stays a few megabytes above its idle figure,
// where a queue of every event read would hold hundreds of bytes for each, and every
// press, release and key arrives, in its order, at the place the pointer was.
TEST(KitProbe, flood_keeps_every_press_release_and_key_in_order_in_bounded_memory) {
    launch probe_on = probe_launch();
    child_process probe(probe_on);
    const Window pw = x().wait_window(200, 100);
    ASSERT_NE(pw, 0u);
    ASSERT_TRUE(probe.wait_idle());
    x().move(pw, 50, 40);
    x().sync();
    ASSERT_TRUE(probe.wait_idle());
    const long idle_kib = memory_kib(probe.pid(), "VmRSS");
    ASSERT_GT(idle_kib, 0);

    Display* d = x().display();
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, pw, DefaultRootWindow(d), 50, 40, &rx, &ry, &child);
    constexpr int batches = 20, movements = 10000, notices = 2000;
    // The probe writes a line for each record: what it wrote is read every thousand
    // requests, far less than the pipe holds, so that it never waits for room there.
    long sent = 0;
    auto sent_one = [&] {
        if (++sent % 1000 == 0) {
            XFlush(d);
            probe.output();
        }
    };
    std::vector<std::vector<int>> want;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < movements; ++i) {
            XTestFakeMotionEvent(d, -1, rx + 1 - i % 2, ry, CurrentTime);
            sent_one();
        }
        for (int i = 0; i < notices; ++i) {
            XEvent e{};
            e.xkeymap.type = KeymapNotify;
            XSendEvent(d, pw, False, NoEventMask, &e);
            sent_one();
        }
        const int button = 1 + b % 3;
        XTestFakeButtonEvent(d, unsigned(button), True, CurrentTime);
        XTestFakeButtonEvent(d, unsigned(button), False, CurrentTime);
        const KeyCode key = XKeysymToKeycode(d, XK_a + b);
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        want.push_back({0, 50, 40, button, 0, 2});
        want.push_back({0, 50, 40, -button, 0, 2});
        want.push_back({'a' + b, 0, 0, 0, 0, 1});
        want.push_back({-('a' + b), 0, 0, 0, 0, 1});
    }
    x().sync();
    const auto end = clock_type::now() + std::chrono::minutes(5);
    while (!probe.idle() && clock_type::now() < end) {
        probe.output();
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(probe.idle()) << "the probe did not catch up within 5 minutes";
    [[maybe_unused]] const long peak_kib = memory_kib(probe.pid(), "VmHWM");
    kill(probe.pid(), SIGTERM);
    ASSERT_EQ(probe.wait_exit(), 0);

    std::vector<std::vector<int>> got;
    long moved = 0;
    for (const std::vector<int>& ev : records_of(probe.output())) {
        if (ev[5] == 2 && ev[3] == 0) {
            ++moved;
            EXPECT_TRUE(ev[1] == 50 || ev[1] == 51) << "a movement to " << ev[1] << "," << ev[2];
            continue;
        }
        got.push_back(ev);
    }
    EXPECT_EQ(got, want);
    EXPECT_GT(moved, 0) << "no movement arrived at all";
    // The sanitizer's allocator holds back what is freed, for a while, to catch late uses.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak_kib - idle_kib, 8 * 1024)
        << "peak " << peak_kib << " kB, idle " << idle_kib << " kB, " << moved << " movements read";
#endif
}

} // namespace
