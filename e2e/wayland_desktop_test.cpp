// The game on a Wayland desktop: weston with its Xwayland, SDL_VIDEODRIVER set as users of
// such a desktop set it for their SDL2 and SDL3 programs, and the game playing through X11.
#include "suite.hpp"

#include <memory>
#include <string>

namespace {

// Weston's Xwayland starts when its first client connects, and weston starts its own
// clients beside it: on a loaded machine the window may take a while.
constexpr milliseconds appear(30000);

// A desktop of weston's and the test's own client on its Xwayland, connected before the
// game starts, so that Xwayland has started and the game's display check meets a server
// that answers. The game starts with the desktop's Wayland settings and SDL_VIDEODRIVER as
// the case gives it: a driver the kit cannot run on, alone or before one it can.
struct WaylandDesktop : ::testing::TestWithParam<const char*> {
    std::unique_ptr<weston_desktop> desktop;
    std::unique_ptr<xclient> on;

    void SetUp() override {
        const std::string missing = weston_desktop::missing();
        if (!missing.empty()) {
            SKIP_WHERE_NOT_INSTALLED(missing);
        }
        desktop = std::make_unique<weston_desktop>();
        on = std::make_unique<xclient>(desktop->display());
    }
    launch game() const {
        launch how = game_on(desktop->display());
        how.env = desktop->wayland_environment();
        how.env.push_back(std::string("SDL_VIDEODRIVER=") + GetParam());
        return how;
    }
    // The game's window on Xwayland, framed by weston's window manager and named as on any
    // X desktop.
    Window window_of(child_process& g) {
        const Window win = window_unless_ended(*on, g, appear);
        if (win != 0) {
            const xclient::names names = on->window_names(win);
            EXPECT_EQ(names.wm_name, "gomoku");
            EXPECT_EQ(names.wm_class, "gomoku/gomoku");
        }
        return win;
    }
};

// The window appears on Xwayland's display, the first movement shows the board, a click
// marks a cell, and Escape ends the game with 0 and no output: input comes through XTEST
// into Xwayland and the pictures are read back with XGetImage, as on Xvfb.
TEST_P(WaylandDesktop, the_game_plays_through_xwayland) {
    child_process g(game());
    ASSERT_NE(window_of(g), 0u) << "no window on Xwayland; the game said: " << g.output()
                                << "\nweston's log:\n"
                                << desktop->log();
    plays_one_game(*on, g, appear);
}

// Closing the window as weston's window manager does ends the game with 0 and no output.
TEST_P(WaylandDesktop, closing_the_window_ends_the_game) {
    child_process g(game());
    const Window win = window_of(g);
    ASSERT_NE(win, 0u) << "no window on Xwayland; the game said: " << g.output();
    ASSERT_TRUE(g.wait_idle(appear)) << "the game did not settle";
    on->close(win);
    EXPECT_EQ(g.wait_exit(appear), 0);
    EXPECT_EQ(g.output(), "");
}

INSTANTIATE_TEST_SUITE_P(E2E, WaylandDesktop, ::testing::Values("wayland", "wayland,x11"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = c == ',' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
