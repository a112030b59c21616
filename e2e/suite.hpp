// What the end-to-end tests share: one private X server and a client on it for the whole
// run, the name of the running test for failure pictures, the fixture of one game, and a
// short game played to its end. Used by the play, lifecycle and kit input tests.
#pragma once

#include "xdriver.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The suite's X server (1024 x 768) and a client on it, made before the first test.
xvfb& server();
xclient& x();

// The running test's name, for the pictures a failing comparison leaves.
std::string tag();

// Leaves the reason the running case cannot run here in the build tree's not-run/ (or in
// the directory E2E_NOT_RUN names), as a file named after the case that holds the reason
// and then the case's CTest name, so that `make test` names the case among those this run
// did not prove and CI fails.
void leave_not_run_reason(const std::string& reason);

// Skips the running case where a program that the suite's test packages install is missing
// here: it is then not proven, and `make test` says so.
#define SKIP_WHERE_NOT_INSTALLED(program)                                                          \
    do {                                                                                           \
        const std::string skip_reason = std::string(program) + " is not installed";                \
        leave_not_run_reason(skip_reason);                                                         \
        GTEST_SKIP() << skip_reason;                                                               \
    } while (false)

// One run of the game: started with the pointer outside its window-to-be. It runs on the
// suite's X server unless a fixture made from this one hands it another display, and the
// client that drives it there, before `start`.
struct Game : ::testing::Test {
    std::string display = server().display();
    xclient* driver = &x();
    xclient& on() { return *driver; }
    std::unique_ptr<child_process> game;
    Window w = 0;
    rows board = empty_board();
    int step = 0;

    void start(const std::vector<std::string>& args = {},
               const std::string& binary = gomoku_binary()) {
        on().move_root(1020, 760);
        on().sync();
        launch run = game_on(display);
        run.args = args;
        run.program = binary;
        game = std::make_unique<child_process>(run);
        w = on().wait_window(window_width, window_height);
        ASSERT_NE(w, 0u) << "no " << window_width << " x " << window_height << " window appeared";
        // The window can be mapped before its input is selected; wait until the game
        // waits for input, as a person would before reaching for the mouse.
        settle();
    }
    void SetUp() override { start(); }
    void TearDown() override {
        if (game && w != 0 && !on().window_gone(w)) {
            EXPECT_EQ(escape(), 0);
        }
        if (game) {
            EXPECT_EQ(game->output(), "") << "the game wrote to its console";
        }
    }
    ::testing::AssertionResult shows(const picture& want) {
        return on().wait_for(w, want, tag() + "-" + std::to_string(++step));
    }
    // Gives the board the focus and shows the fresh game.
    void begin() {
        on().move(w, inside_x, inside_y);
        ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    }
    void click(int c, int r) { on().click(w, cell_x(c), cell_y(r)); }
    // Clicks the cells in turn, marking them X, O, X, ... in `board` from `first`.
    void play(const std::vector<std::pair<int, int>>& cells, char first = 'X') {
        char mark = first;
        for (const auto& cell : cells) {
            click(cell.first, cell.second);
            cell_at(board, cell.first, cell.second) = mark;
            mark = mark == 'X' ? 'O' : 'X';
        }
    }
    // Ends the game with Escape, the pointer over the window below the board (keys go to
    // the window under the pointer); the game's exit status.
    int escape() {
        on().move(w, below_x, below_y);
        on().tap(XK_Escape);
        return game->wait_exit();
    }
    void settle() {
        on().sync();
        ASSERT_TRUE(game->wait_idle()) << "the game did not settle";
    }
};

// Moves the pointer to (x, y) of the window and one pixel beside it in turn until the
// window shows `want`, for a game whose window may be mapped before it reads input; then
// whether it shows it, as xclient::wait_for says.
::testing::AssertionResult moves_until_shown(xclient& on, Window win, int x, int y,
                                             const picture& want, const std::string& tag);

// The game's window once it appears, however long that takes, or 0 once the game has ended
// or `bound` has passed without either.
Window window_unless_ended(xclient& on, child_process& g, milliseconds bound);

// The game draws its frames itself: it has loaded no OpenGL or Vulkan library, which
// would bring a dozen threads and a hundred megabytes with it, and runs on one thread.
void expect_no_opengl(const child_process& g);

// One short game on the display `on` shows: the window appears, the first movement shows
// the board, a click marks a cell red, the game has loaded no OpenGL, and Escape ends the
// game with 0 and no output.
// Pictures are compared after `seen`, which gives the colours as the display holds them.
void plays_one_game(
    xclient& on, child_process& g, milliseconds appear = milliseconds(5000),
    const std::function<picture(picture)>& seen = [](picture p) { return p; });
