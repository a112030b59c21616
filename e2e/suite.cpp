// The end-to-end tests' shared pieces: the private X server and client of the whole run,
// the failure pictures' names, the game fixture and a short game played to its end.
#include "suite.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Starts one X server and one client for the whole run through a googletest environment; the
// accessors are valid only between its SetUp and TearDown. The helpers drive a game through the
// client they are handed, so they also serve other displays, polling the window's picture within
// bounded waits.
xvfb* the_server;
xclient* the_client;

struct Session : ::testing::Environment {
    void SetUp() override {
        the_server = new xvfb();
        the_client = new xclient(the_server->display());
    }
    void TearDown() override {
        // The client goes first, while the server it is connected to still runs.
        delete the_client;
        delete the_server;
    }
};
// Registered during static initialisation, before the tests run; googletest owns the Session and
// deletes it.
const auto* const session = ::testing::AddGlobalTestEnvironment(new Session);

} // namespace

xvfb& server() {
    return *the_server;
}

xclient& x() {
    return *the_client;
}

void leave_not_run_reason(const std::string& reason) {
    const char* chosen = std::getenv("E2E_NOT_RUN");
    // An E2E_NOT_RUN that is set but empty counts as unset.
    const std::filesystem::path dir = chosen && *chosen ? chosen : GOMOKU_NOT_RUN_DIR;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    std::ofstream(dir / tag()) << reason << "\n" << name << "\n";
}

std::string tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised names hold slashes, which a file name cannot: E2E/WaylandDesktop becomes
    // E2E_WaylandDesktop.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

::testing::AssertionResult moves_until_shown(xclient& on, Window win, int x, int y,
                                             const picture& want, const std::string& tag) {
    for (int i = 0; i < 100 && !(on.grab(win) == want); ++i) {
        // The target alternates between x and x + 1, so that each round really moves the pointer;
        // 100 rounds sleep 5 seconds in all.
        on.move(win, x + i % 2, y);
        std::this_thread::sleep_for(milliseconds(50));
    }
    return on.wait_for(win, want, tag);
}

Window window_unless_ended(xclient& on, child_process& g, milliseconds bound) {
    const auto began = clock_type::now();
    Window win = 0;
    // Waits in slices of 500 ms to notice a game that ends early; the bound is checked only
    // between slices.
    while (win == 0 && !g.ended_within(milliseconds(0)) && clock_type::now() - began < bound) {
        win = on.wait_window(window_width, window_height, milliseconds(500));
    }
    return win;
}

void expect_no_opengl(const child_process& g) {
    for (const char* library : {"/libGL", "/libEGL", "/libgallium", "_dri.so", "/libvulkan"}) {
        EXPECT_FALSE(g.maps(library)) << "the game loaded " << library;
    }
    EXPECT_EQ(g.threads(), 1);
}

void plays_one_game(xclient& on, child_process& g, milliseconds appear,
                    const std::function<picture(picture)>& seen) {
    Window win = on.wait_window(window_width, window_height, appear);
    ASSERT_NE(win, 0u) << "no " << window_width << " x " << window_height << " window appeared";
    rows board = empty_board();
    // `seen` converts the expected picture; the grabbed one is compared as it is.
    const picture fresh = seen(frame(board, "Player 1's turn"));
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        on.move(win, inside_x + i % 2, inside_y);
        std::this_thread::sleep_for(milliseconds(50));
        shown = on.grab(win) == fresh;
    }
    ASSERT_TRUE(on.wait_for(win, fresh, tag() + "-board"));
    on.click(win, cell_x(3), cell_y(3));
    board[3][3] = 'X';
    ASSERT_TRUE(on.wait_for(win, seen(frame(board, "Player 2's turn")), tag() + "-mark",
                            milliseconds(20000)));
    // Checked before Escape, while the process still runs.
    expect_no_opengl(g);
    on.tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(milliseconds(20000)), 0);
    EXPECT_EQ(g.output(), "");
}
