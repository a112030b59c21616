// The real game among the other windows of a desktop: covered by another window and left
// again, minimised and restored and moved half off the screen under a real window manager
// (openbox), resized and given its size back, placed on a screen of two monitors, and left
// where a window manager of its own choosing put it.
#include "suite.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Once the window system shows the whole window again, the game has its current frame
// back on the screen within a second, with no event from the player, as the README says;
// the tests allow three times that, for a loaded machine (a repaint takes about 20 ms).
constexpr milliseconds repaint_bound(3000);

// A colour the game never draws, so that a pixel left over from a covering window is told
// from the game's own.
constexpr rgb cover_colour{0, 160, 0};

bool inside(const xclient::area& in, const xclient::area& a) {
    return a.x >= in.x && a.y >= in.y && a.x + a.width <= in.x + in.width &&
           a.y + a.height <= in.y + in.height;
}

// A rectangle as a message names it: its size and its top left.
std::string text(const xclient::area& a) {
    return std::to_string(a.width) + " x " + std::to_string(a.height) + " at " +
           std::to_string(a.x) + "," + std::to_string(a.y);
}

// The game with nothing in the way, and the ways the tests here change the desktop around
// it: the pointer taken off the window first, so that no pointer event reaches the game
// while it is covered, hidden or resized and shown again.
struct Desktop : Game {
    // Two marks, and the frame that shows them.
    picture two_marks() {
        begin();
        play({{3, 4}, {middle_column + 2, middle_row - 1}});
        return frame(board, "Player 1's turn");
    }
    // Moves the pointer to a corner of the screen clear of the game's window and of any
    // frame a window manager drew around it, and lets the game take in its leaving.
    void park_pointer() {
        XWindowAttributes root;
        XGetWindowAttributes(on().display(), DefaultRootWindow(on().display()), &root);
        const xclient::area at = on().placement(w);
        const xclient::area clear{at.x - 40, at.y - 40, at.width + 80, at.height + 80};
        for (const auto& [px, py] :
             std::vector<std::pair<int, int>>{{1, 1},
                                              {root.width - 2, 1},
                                              {1, root.height - 2},
                                              {root.width - 2, root.height - 2}}) {
            if (!inside(clear, {px, py, 1, 1})) {
                on().move_root(px, py);
                settle();
                return;
            }
        }
        FAIL() << "no corner of the screen is clear of the window at " << text(at);
    }
    ::testing::AssertionResult whole_again(const picture& want, const std::string& step) {
        return on().wait_for(w, want, tag() + "-" + step, repaint_bound);
    }
};

struct cover_case {
    const char* name;
    xclient::area over; // relative to the game window's top left
    bool destroyed;     // else only unmapped
};

// gtest names a failing case by what this prints.
void PrintTo(const cover_case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopCover : public Desktop, public ::testing::WithParamInterface<cover_case> {};

// Another window over the game wipes what it covered; once it goes, the server asks the
// game to draw that part again, and the board is whole, marks and all, without input.
TEST_P(DesktopCover, board_is_whole_once_the_window_over_it_goes) {
    const picture want = two_marks();
    ASSERT_TRUE(shows(want));
    ASSERT_EQ(std::count(want.pixels.begin(), want.pixels.end(), cover_colour), 0);
    park_pointer();
    const xclient::area at = on().placement(w);
    const xclient::area over = GetParam().over;
    // Destroyed at the end whatever happens, so that Escape reaches the game.
    struct covering {
        Display* dpy;
        Window window;
        ~covering() {
            if (window != None) {
                XDestroyWindow(dpy, window);
                XSync(dpy, False);
            }
        }
    } cover{on().display(),
            on().cover({at.x + over.x, at.y + over.y, over.width, over.height}, cover_colour)};
    // The server keeps no copy of what the cover hides: the window reads back otherwise.
    ASSERT_FALSE(on().grab(w) == want) << "the cover hides nothing";
    if (GetParam().destroyed) {
        XDestroyWindow(on().display(), cover.window);
        cover.window = None;
    } else {
        XUnmapWindow(on().display(), cover.window);
    }
    on().sync();
    EXPECT_TRUE(whole_again(want, "uncovered"));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, DesktopCover,
    ::testing::Values(
        cover_case{
            "whole_window_destroyed", {-20, -20, window_width + 40, window_height + 40}, true},
        cover_case{
            "whole_window_unmapped", {-20, -20, window_width + 40, window_height + 40}, false},
        // Over the mark at column 3, row 4 and part of the board around it.
        cover_case{"part_of_the_board_destroyed", {cell_left(2), cell_top(3), 200, 160}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The colours of a picture, each once.
std::vector<rgb> colours_of(const picture& p) {
    std::vector<rgb> out;
    for (const rgb& c : p.pixels) {
        if (std::find(out.begin(), out.end(), c) == out.end()) {
            out.push_back(c);
        }
    }
    return out;
}

// The smallest rectangle holding every pixel that is not black.
xclient::area drawn_part(const picture& p) {
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y) {
        for (int xx = 0; xx < p.width; ++xx) {
            if (p.at(xx, y) != black) {
                x0 = std::min(x0, xx);
                x1 = std::max(x1, xx);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The part of `p` at its top left of the game window's size.
picture top_left(const picture& p) {
    picture part(window_width, window_height);
    for (int y = 0; y < window_height && y < p.height; ++y) {
        for (int xx = 0; xx < window_width && xx < p.width; ++xx) {
            part.pixels[std::size_t(y) * window_width + xx] = p.at(xx, y);
        }
    }
    return part;
}

// What is wrong with `shown`, the window at another size, as a picture of the frame
// `drawn` scaled to fit it: a colour the frame does not have (a blend of two of its own),
// a colour of the frame missing (the board wiped), or a picture no larger than the frame
// (the frame left as it was, not scaled). Empty when nothing is.
std::string scaled_view_fault(const picture& shown, const picture& drawn) {
    const std::vector<rgb> own = colours_of(drawn);
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        if (std::find(own.begin(), own.end(), shown.pixels[i]) == own.end()) {
            std::ostringstream s;
            s << "blended colour " << shown.pixels[i] << " at (" << i % std::size_t(shown.width)
              << ", " << i / std::size_t(shown.width) << ")";
            return s.str();
        }
    }
    const std::vector<rgb> seen = colours_of(shown);
    for (const rgb& c : own) {
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) {
            std::ostringstream s;
            s << "no pixel of the frame's colour " << c;
            return s.str();
        }
    }
    const xclient::area was = drawn_part(drawn), is = drawn_part(shown);
    if (is.width <= was.width || is.height <= was.height) {
        std::ostringstream s;
        s << "the picture covers " << text(is) << ", the frame itself " << text(was);
        return s.str();
    }
    return "";
}

// A click that gives the window the focus marks its cell like any other, as a window
// manager that focuses on click passes it on: SDL2 would drop a press that comes within
// 10 ms of the focus unless told to let it through. Here the focus and the press reach the
// game together.
TEST_F(Desktop, a_click_that_brings_the_focus_marks_its_cell) {
    begin();
    on().move(w, cell_x(3), cell_y(4));
    Display* d = on().display();
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    settle();
    XSetInputFocus(d, w, RevertToNone, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    cell_at(board, 3, 4) = 'X';
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

// A window manager may give the window another size (fullscreen, maximised, a tiling
// layout) and later its own size back; to the window inside the manager's frame that is
// a resize, as here. Classic SDL 1.2 keeps the board at the window's top left; sdl12-compat
// scales its picture to the new size, each pixel kept whole. Either way the window shows
// the game at once, with no click, and at its own size again exactly its frame; a click then
// marks the cell it is shown on.
TEST_F(Desktop, resized_and_given_its_size_back_shows_the_board_without_a_click) {
    const picture want = two_marks();
    ASSERT_TRUE(shows(want));
    park_pointer();
    Display* dpy = on().display();
    // Wider and taller than the game's own window, and of another shape.
    const int resized_width = window_width + 160;
    XResizeWindow(dpy, w, resized_width, window_height + 20);
    on().sync();
    ASSERT_TRUE(eventually([&] { return on().placement(w).width == resized_width; }));
    picture shown;
    if (game->over_sdl2()) {
        std::string fault;
        const bool scaled = eventually(
            [&] {
                shown = on().grab(w);
                fault = scaled_view_fault(shown, want);
                return fault.empty();
            },
            repaint_bound);
        if (!scaled) {
            write_png(shown, artefact_dir() + "/" + tag() + "-resized-actual.png");
        }
        EXPECT_TRUE(scaled) << fault;
    } else {
        const bool kept = eventually(
            [&] {
                shown = on().grab(w);
                return top_left(shown) == want;
            },
            repaint_bound);
        EXPECT_TRUE(kept) << same_picture(top_left(shown), want);
    }
    XResizeWindow(dpy, w, window_width, window_height);
    on().sync();
    ASSERT_TRUE(eventually([&] { return on().placement(w).width == window_width; }));
    EXPECT_TRUE(whole_again(want, "size-back"));
    play({{7, last_row - 4}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

// The size of the largest System V shared memory segment the process made that is still
// there: where SDL draws a window's pixels in memory it shares with the server, that of the
// window's surface.
long largest_shared_memory_of(pid_t pid) {
    std::ifstream list("/proc/sysvipc/shm");
    std::string line;
    std::getline(list, line); // the column names
    long largest = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        long key, id, perms, size, creator;
        if (fields >> key >> id >> perms >> size >> creator && creator == pid) {
            largest = std::max(largest, size);
        }
    }
    return largest;
}

// Another client may make the window far larger than the screen, here 8192 x 8192 pixels
// (the protocol allows up to 32767): the layers beneath are told no more than the screen's
// size, so that no surface larger than the screen is made for it (SDL2 and SDL3 made one of
// 256 MB here, and of 4 GB at the largest size). Given its own size back, the window shows
// the game as it was and a click marks the cell it is shown on.
TEST_F(Desktop, made_larger_than_the_screen_makes_no_surface_larger_than_the_screen) {
    const picture want = two_marks();
    ASSERT_TRUE(shows(want));
    park_pointer();
    Display* dpy = on().display();
    XWindowAttributes root;
    XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root);
    XResizeWindow(dpy, w, 8192, 8192);
    on().sync();
    ASSERT_TRUE(eventually([&] { return on().placement(w).width == 8192; }));
    settle();
    EXPECT_LE(largest_shared_memory_of(game->pid()), long(root.width) * root.height * 4);
    XResizeWindow(dpy, w, window_width, window_height);
    on().sync();
    ASSERT_TRUE(eventually([&] { return on().placement(w).width == window_width; }));
    EXPECT_TRUE(whole_again(want, "size-back"));
    play({{7, 15}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

// On a screen smaller than the game's window the window keeps its own size: a
// ConfigureNotify of the server's, here after another client moved the window, tells that
// size, and the layers are told it, not the screen's. sdl12-compat would otherwise scale
// the board down into part of the window, with a surface of that part's size.
TEST(SmallScreen, a_window_larger_than_the_screen_keeps_its_own_surface) {
    xvfb small(800, window_height - 50, 24);
    xclient on(small.display());
    child_process g(game_on(small.display()));
    const Window win = on.wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(g.wait_idle());
    const long own_size = long(window_width) * window_height * 4;
    const bool shared = largest_shared_memory_of(g.pid()) == own_size;
    XMoveWindow(on.display(), win, 20, 0);
    on.sync();
    ASSERT_TRUE(g.wait_idle());
    if (shared) {
        EXPECT_EQ(largest_shared_memory_of(g.pid()), own_size);
    }
    EXPECT_EQ(on.placement(win).width, window_width);
    on.move(win, below_x, below_y);
    on.tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// Openbox's configuration, leaving out everything that could surprise a test: no key or
// mouse bindings of its own, no animation, one desktop, each new window focused.
constexpr const char* openbox_configuration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus>
    <focusNew>yes</focusNew>
    <followMouse>no</followMouse>
  </focus>
  <placement>
    <policy>Smart</policy>
    <monitor>Mouse</monitor>
  </placement>
  <theme>
    <animateIconify>no</animateIconify>
  </theme>
  <desktops>
    <number>1</number>
  </desktops>
  <keyboard></keyboard>
  <mouse></mouse>
  <applications></applications>
</openbox_config>
)";

// The game on a server of its own under openbox, which frames, iconifies, restores and
// moves the window as a desktop does.
struct DesktopManaged : Desktop {
    std::unique_ptr<xvfb> own;
    std::unique_ptr<xclient> client;
    std::unique_ptr<child_process> manager;
    std::filesystem::path home;

    void SetUp() override {
        const std::string openbox = program_on_path("openbox");
        if (openbox.empty()) {
            SKIP_WHERE_NOT_INSTALLED("openbox");
        }
        char dir[] = "/tmp/gomoku-openbox-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        std::ofstream(home / "rc.xml") << openbox_configuration;
        own = std::make_unique<xvfb>();
        client = std::make_unique<xclient>(own->display());
        display = own->display();
        driver = client.get();
        launch wm;
        wm.program = openbox;
        wm.args = {"--sm-disable", "--config-file", (home / "rc.xml").string()};
        wm.display = display;
        // Its cache and settings stay in the test's own directory.
        wm.env = {"XDG_CONFIG_HOME=" + home.string(), "XDG_CACHE_HOME=" + home.string(),
                  "XDG_DATA_HOME=" + home.string()};
        manager = std::make_unique<child_process>(wm);
        ASSERT_TRUE(managing()) << "openbox did not start: " << manager->output();
        start();
    }
    void TearDown() override {
        Desktop::TearDown();
        if (!home.empty()) {
            std::filesystem::remove_all(home);
        }
    }
    // True once openbox manages windows: a small window of the test's own, mapped, is
    // taken into a frame of openbox's and shown there. It is destroyed again.
    bool managing() {
        Display* dpy = on().display();
        const Window root = DefaultRootWindow(dpy);
        const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 64, 48, 0, 0, 0);
        XMapWindow(dpy, probe);
        on().sync();
        const bool framed = eventually(
            [&] {
                Window root_return, parent = root, *children = nullptr;
                unsigned n = 0;
                if (XQueryTree(dpy, probe, &root_return, &parent, &children, &n) && children) {
                    XFree(children);
                }
                return parent != root && !on().window_gone(probe);
            },
            milliseconds(10000));
        XDestroyWindow(dpy, probe);
        on().sync();
        return framed;
    }
    // Asks the manager to put the window's top left at (x, y) on the screen, as a pager
    // moving it for the user does (_NET_MOVERESIZE_WINDOW, the position the window's own),
    // and waits until it is there.
    ::testing::AssertionResult move_to(int x, int y) {
        Display* dpy = on().display();
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, "_NET_MOVERESIZE_WINDOW", False);
        e.xclient.format = 32;
        // Static gravity, x and y given, from a pager.
        e.xclient.data.l[0] = StaticGravity | 1 << 8 | 1 << 9 | 2 << 12;
        e.xclient.data.l[1] = x;
        e.xclient.data.l[2] = y;
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        on().sync();
        xclient::area at{};
        if (eventually([&] {
                at = on().placement(w);
                return at.x == x && at.y == y;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "openbox put the window at " << text(at) << ", not at " << x << "," << y;
    }
};

// Minimised, the window is unmapped and its picture gone; restored from a task bar, it is
// whole again at once. Twice, as a player does it again and again.
TEST_F(DesktopManaged, minimised_and_restored_shows_the_whole_board) {
    const picture want = two_marks();
    ASSERT_TRUE(shows(want));
    park_pointer();
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("time " + std::to_string(time));
        on().iconify(w);
        ASSERT_TRUE(eventually([this] { return on().window_gone(w); }))
            << "openbox did not minimise the window";
        settle();
        on().activate(w);
        ASSERT_TRUE(eventually([this] { return !on().window_gone(w); }))
            << "openbox did not restore the window";
        EXPECT_TRUE(whole_again(want, "restored-" + std::to_string(time)));
    }
}

// Half of the window moved past the right edge of the screen loses its picture there;
// moved back, the whole board is shown again at once.
TEST_F(DesktopManaged, moved_half_off_the_screen_and_back_shows_the_whole_board) {
    const picture want = two_marks();
    ASSERT_TRUE(shows(want));
    park_pointer();
    const xclient::area home_at = on().placement(w);
    XWindowAttributes root;
    XGetWindowAttributes(on().display(), DefaultRootWindow(on().display()), &root);
    ASSERT_TRUE(move_to(root.width - window_width / 2, home_at.y));
    settle();
    ASSERT_TRUE(move_to(home_at.x, home_at.y));
    EXPECT_TRUE(whole_again(want, "moved-back"));
}

// Two monitors side by side on one screen; where the pointer is, a window manager puts a
// new window, and the game's factor fits that monitor.
struct placement_case {
    const char* name;
    std::vector<xclient::area> monitors;
    int screen_width, screen_height;
    const char* gdk_scale;
    int pointer_x, pointer_y;
    std::size_t under_pointer; // the monitor the pointer is on
    int width, height;         // the window at the factor that monitor gives
};

void PrintTo(const placement_case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopPlacement : public ::testing::TestWithParam<placement_case> {};

// sdl12-compat over SDL2 would centre the window on the whole screen, on whichever monitor
// that is, and mark the place as the user's own: the window must lie wholly on the
// monitor under the pointer. Classic SDL 1.2 names no place (with no manager the window
// stays at 0,0): the manager that places it puts it there; a place it names must be on
// that monitor.
TEST_P(DesktopPlacement, window_lies_on_the_monitor_under_the_pointer) {
    const placement_case& c = GetParam();
    xvfb wide(c.screen_width, c.screen_height);
    xclient on(wide.display());
    on.set_monitors(c.monitors);
    on.move_root(c.pointer_x, c.pointer_y);
    on.sync();
    launch options = game_on(wide.display());
    options.gdk_scale = c.gdk_scale;
    child_process g(options);
    const Window win = on.wait_window(c.width, c.height);
    ASSERT_NE(win, 0u) << "no " << c.width << " x " << c.height << " window appeared";
    ASSERT_TRUE(g.wait_idle());
    const xclient::area at = on.placement(win);
    const xclient::area monitor = c.monitors[c.under_pointer];
    if (g.over_sdl2()) {
        EXPECT_TRUE(inside(monitor, at))
            << "the window is " << text(at) << ", the monitor " << text(monitor);
    } else {
        EXPECT_TRUE(inside(monitor, at) || on.position_left_to_manager(win))
            << "the window is " << text(at) << " by its own choice, the monitor " << text(monitor);
    }
    kill(g.pid(), SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// Xinerama's heads (here two screens, both at the origin) and RandR 1.5's monitors may
// differ, as they do after `xrandr --setmonitor`: the monitors count then. The one large
// monitor under the pointer takes factor 2, where the heads' shared 1280 x 1024 would
// leave factor 1.
TEST(DesktopMonitors, randr_monitors_count_where_xinerama_heads_differ) {
    static_assert(2 * window_width <= 2560 && 2 * window_height <= 1600 && 2 * window_height > 1024,
                  "the case needs a window that only the monitor holds at factor 2");
    xvfb screens(1280, 1024, 24, {"-screen", "1", "2560x1600x24", "+xinerama"});
    xclient on(screens.display());
    on.set_monitors({{0, 0, 2560, 1600}});
    on.move_root(10, 10);
    on.sync();
    launch options = game_on(screens.display());
    options.gdk_scale = "2";
    child_process g(options);
    EXPECT_NE(on.wait_window(2 * window_width, 2 * window_height), 0u)
        << "no window at factor 2 appeared";
    kill(g.pid(), SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

const std::vector<xclient::area> small_and_large = {{0, 0, 1280, 1024}, {1280, 0, 2560, 1600}};
const std::vector<xclient::area> two_alike = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
// The window at factor 2 fits the large monitor but is too tall for the small one.
static_assert(2 * window_width <= 2560 && 2 * window_height <= 1600 && 2 * window_height > 1024,
              "the cases need a window that only the large monitor holds at factor 2");

INSTANTIATE_TEST_SUITE_P(
    E2E, DesktopPlacement,
    ::testing::Values(placement_case{"factor_1_on_the_small_monitor", small_and_large, 3840, 1600,
                                     "", 640, 512, 0, window_width, window_height},
                      placement_case{"factor_1_on_the_large_monitor", small_and_large, 3840, 1600,
                                     "", 2560, 800, 1, window_width, window_height},
                      // Twice the window's rows do not fit the small monitor: factor 1 there.
                      placement_case{"factor_2_on_the_small_monitor", small_and_large, 3840, 1600,
                                     "2", 640, 512, 0, window_width, window_height},
                      placement_case{"factor_2_on_the_large_monitor", small_and_large, 3840, 1600,
                                     "2", 2560, 800, 1, 2 * window_width, 2 * window_height},
                      // The screen's centre lies on the line between the two.
                      placement_case{"two_alike_on_the_left", two_alike, 2560, 1024, "", 640, 512,
                                     0, window_width, window_height},
                      placement_case{"two_alike_on_the_right", two_alike, 2560, 1024, "", 1920, 512,
                                     1, window_width, window_height}),
    [](const auto& info) { return std::string(info.param.name); });

// How a window manager of the test's own places a new window: at the place the window's
// hints name, or at one of its own whatever they name; and whether it then holds the moves
// its clients ask for to the part of the screen left of `move_limit_x`, as xfwm4 holds them
// to the monitors it knows.
struct manager_rule {
    bool takes_place_named;
    int move_limit_x; // 0: moves go where they are asked
};

// That manager, on a connection of its own: each new window is put in its place, told its
// place as the ICCCM has managers tell it (a ConfigureNotify of the manager's own), and
// mapped; what clients ask of their windows afterwards is done as the rule says.
class placing_manager {
  public:
    placing_manager(const std::string& display, xclient::area own_place, manager_rule rule)
        : dpy_(XOpenDisplay(display.c_str())), own_place_(own_place), rule_(rule) {
        if (dpy_ == nullptr) {
            throw std::runtime_error("no connection for the window manager");
        }
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureRedirectMask);
        XSync(dpy_, False);
        serving_ = std::thread([this] { serve(); });
    }
    ~placing_manager() {
        stop_ = true;
        serving_.join();
        XCloseDisplay(dpy_);
    }
    placing_manager(const placing_manager&) = delete;
    placing_manager& operator=(const placing_manager&) = delete;

  private:
    void serve() {
        while (!stop_) {
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            if (XPending(dpy_) == 0 && ::poll(&p, 1, 20) <= 0) {
                continue;
            }
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == MapRequest) {
                place(e.xmaprequest.window);
            } else if (e.type == ConfigureRequest) {
                XConfigureRequestEvent r = e.xconfigurerequest;
                if (rule_.move_limit_x > 0 && (r.value_mask & CWX) != 0) {
                    r.x = std::min(r.x, rule_.move_limit_x);
                }
                XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                XConfigureWindow(dpy_, r.window, unsigned(r.value_mask), &c);
            }
            XSync(dpy_, False);
        }
    }
    void place(Window w) {
        int x = own_place_.x, y = own_place_.y;
        XSizeHints hints{};
        long supplied = 0;
        if (rule_.takes_place_named && XGetWMNormalHints(dpy_, w, &hints, &supplied) &&
            (hints.flags & (USPosition | PPosition)) != 0) {
            x = hints.x;
            y = hints.y;
        }
        XWindowAttributes a;
        XGetWindowAttributes(dpy_, w, &a);
        XMoveWindow(dpy_, w, x, y);
        XEvent told{};
        told.xconfigure.type = ConfigureNotify;
        told.xconfigure.event = told.xconfigure.window = w;
        told.xconfigure.x = x;
        told.xconfigure.y = y;
        told.xconfigure.width = a.width;
        told.xconfigure.height = a.height;
        XSendEvent(dpy_, w, False, StructureNotifyMask, &told);
        XMapWindow(dpy_, w);
    }
    Display* dpy_;
    xclient::area own_place_;
    manager_rule rule_;
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

struct managed_placement_case {
    const char* name;
    manager_rule rule;
};

void PrintTo(const managed_placement_case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopManagedPlacement : public ::testing::TestWithParam<managed_placement_case> {};

// The pointer is on the large monitor; the manager's own place is on the small one. A
// manager that places windows by its own rule keeps them there: SDL3 moved its window to the
// place named once mapped, and a manager holding moves to the monitors it knows (xfwm4) left
// it across two. One that takes the place named finds it on the monitor under the pointer.
TEST_P(DesktopManagedPlacement, window_stays_where_the_manager_placed_it) {
    const managed_placement_case& c = GetParam();
    xvfb wide(3840, 1600);
    xclient on(wide.display());
    on.set_monitors(small_and_large);
    on.move_root(2560, 800);
    on.sync();
    const xclient::area own_place{40, 40, window_width, window_height};
    placing_manager manager(wide.display(), own_place, c.rule);
    child_process g(game_on(wide.display()));
    const Window win = on.wait_window(window_width, window_height);
    ASSERT_NE(win, 0u) << "no window appeared";
    ASSERT_TRUE(g.wait_idle());
    const xclient::area at = on.placement(win);
    if (c.rule.takes_place_named && !on.position_left_to_manager(win)) {
        EXPECT_TRUE(inside(small_and_large[1], at))
            << "the window is " << text(at) << ", the monitor " << text(small_and_large[1]);
    } else {
        EXPECT_EQ(text(at), text(own_place));
    }
    kill(g.pid(), SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    E2E, DesktopManagedPlacement,
    ::testing::Values(managed_placement_case{"own_place_and_moves_held", {false, 1000}},
                      managed_placement_case{"own_place_and_moves_done", {false, 0}},
                      managed_placement_case{"place_named_taken", {true, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Another client takes the game's window into a window of its own, as a window manager
// does, with none running: the game goes on taking clicks and keys, and Escape ends it.
TEST_F(Desktop, taken_into_another_clients_window_still_plays_and_ends_with_escape) {
    begin();
    Display* d = on().display();
    const xclient::area at = on().placement(w);
    const Window holder = XCreateSimpleWindow(d, DefaultRootWindow(d), at.x - 20, at.y - 20,
                                              window_width + 40, window_height + 40, 0, 0, 0);
    XMapWindow(d, holder);
    XReparentWindow(d, w, holder, 20, 20);
    on().sync();
    settle();
    play({{5, 6}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
    EXPECT_EQ(escape(), 0) << "Escape did not end the game";
    w = 0;
    XDestroyWindow(d, holder);
    on().sync();
}

// How a game is ended, for the focus it leaves behind.
struct ending_case {
    const char* name;
    enum { escape, closed, terminated } how; // closed as a window manager asks; SIGTERM
};

void PrintTo(const ending_case& c, std::ostream* os) {
    *os << c.name;
}

// With no window manager, the keyboard's focus starts where the server puts it, on the
// window under the pointer, and a game that gives its own window the focus hands it back
// as it ends: another program, one forwarded untrusted over ssh among them, which may not
// set the focus itself, has the keys after it. Left on None, no key would reach any window.
class EndedGame : public Desktop, public ::testing::WithParamInterface<ending_case> {
  public:
    void SetUp() override {
        XSetInputFocus(on().display(), PointerRoot, RevertToPointerRoot, CurrentTime);
        on().sync();
        Desktop::SetUp();
    }
};

TEST_P(EndedGame, leaves_the_keys_to_the_window_under_the_pointer) {
    begin();
    play({{4, 4}});
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    switch (GetParam().how) {
    case ending_case::escape:
        EXPECT_EQ(escape(), 0);
        break;
    case ending_case::closed:
        on().close(w);
        EXPECT_EQ(game->wait_exit(), 0);
        break;
    case ending_case::terminated:
        settle();
        kill(game->pid(), SIGTERM);
        EXPECT_EQ(game->wait_exit(), 0);
        break;
    }
    ASSERT_TRUE(on().window_gone(w));
    w = 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(on().display(), &focus, &revert);
    EXPECT_EQ(focus, Window(PointerRoot)) << "the focus is left on " << focus;
}

INSTANTIATE_TEST_SUITE_P(E2E, EndedGame,
                         ::testing::Values(ending_case{"with_escape", ending_case::escape},
                                           ending_case{"closed_as_a_window_manager_asks",
                                                       ending_case::closed},
                                           ending_case{"by_sigterm", ending_case::terminated}),
                         [](const auto& info) { return std::string(info.param.name); });

// The game on an Xnest, a server that shows its screen as a window on another: the window
// Xnest makes there for the game's must be one that the outer server takes, or Xnest ends.
TEST(NestedServer, game_plays_on_xnest_and_xnest_keeps_running) {
    if (program_on_path("Xnest").empty()) {
        SKIP_WHERE_NOT_INSTALLED("Xnest");
    }
    xvfb_options nest;
    nest.nested_in = server().display();
    xvfb nested(nest);
    xclient on(nested.display());
    on.move_root(1020, 760);
    on.sync();
    child_process g(game_on(nested.display()));
    plays_one_game(on, g);
    EXPECT_EQ(waitpid(nested.pid(), nullptr, WNOHANG), 0) << "Xnest ended";
}

} // namespace
