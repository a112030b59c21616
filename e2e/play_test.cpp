// The real game in a real X server, played through XTEST as a person would: marks, wins,
// draws, restarts, bursts, the ways a game ends, its window's names and icon, colour depths
// and scaling to the monitor it appears on.
#include "suite.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

TEST_F(Game, window_stays_black_until_the_first_event) {
    settle();
    EXPECT_TRUE(same_picture(x().grab(w), picture(window_width, window_height)));
    x().move(w, 10, 10); // outside the board's rectangle: the game shows all the same
    EXPECT_TRUE(shows(frame(board, "Player 1's turn")));
}

// Everything runs on the main thread: once the window is up, the process has no other
// (an idle thread of the graphics library would wake the process while nobody plays).
TEST_F(Game, the_game_runs_on_a_single_thread) {
    begin();
    EXPECT_EQ(game->threads(), 1);
}

// A game keeps nothing between runs: it writes nothing under the player's home directory,
// not even a graphics library's cache, wherever the desktop puts the XDG directories.
TEST(Home, a_game_writes_nothing_under_the_home_directory) {
    char dir[] = "/tmp/gomoku-home-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home = dir;
    x().move_root(1020, 760);
    x().sync();
    launch run = game_on(server().display());
    run.env = {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache",
               "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
               "XDG_STATE_HOME=" + home + "/.local/state"};
    child_process g(run);
    plays_one_game(x(), g);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        ADD_FAILURE() << "the game wrote " << entry.path();
    }
    std::filesystem::remove_all(home);
}

TEST_F(Game, press_in_column_0_is_lost_until_the_pointer_was_inside) {
    x().move(w, cell_x(0), cell_y(0));
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    x().button(1, true);
    x().button(1, false);
    settle();
    EXPECT_TRUE(same_picture(x().grab(w), frame(board, "Player 1's turn")));
    x().move(w, inside_x, inside_y);
    click(2, 2); // red: the lost press did not count as a move
    board[2][2] = 'X';
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    x().click(w, restart_x, restart_y); // RESTART
    board = empty_board();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    click(0, 0); // the same press as at first now marks red
    board[0][0] = 'X';
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, marks_alternate_red_and_blue) {
    begin();
    play({{3, 3}, {4, 4}, {last_column, last_row}, {0, last_row}, {last_column, 0}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, keys_other_buttons_and_the_wheel_change_nothing) {
    begin();
    play({{5, 5}});
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    x().move(w, cell_x(6), cell_y(6));
    for (int b : {2, 3, 4, 5}) {
        x().button(b, true);
        x().button(b, false);
    }
    for (unsigned long k : {XK_a, XK_Return, XK_space, XK_Up, XK_F1, XK_Shift_L}) {
        x().tap(k);
    }
    settle();
    EXPECT_TRUE(same_picture(x().grab(w), frame(board, "Player 2's turn")));
    play({{6, 6}}, 'O'); // the move is still player 2's
    EXPECT_TRUE(shows(frame(board, "Player 1's turn")));
}

struct win_case {
    const char* name;
    std::vector<std::pair<int, int>> moves; // alternately X and O; the last one wins
    const char* result;
    rgb colour;
};

// GoogleTest names a failing case by what this prints.
void PrintTo(const win_case& c, std::ostream* os) {
    *os << c.name << ": " << c.moves.size() << " moves, then \"" << c.result << '"';
}

class Wins : public Game, public ::testing::WithParamInterface<win_case> {};

TEST_P(Wins, winning_press_shows_game_over_then_the_result) {
    begin();
    auto moves = GetParam().moves;
    const auto last = moves.back();
    moves.pop_back();
    play(moves);
    ASSERT_TRUE(shows(frame(board, moves.size() % 2 ? "Player 2's turn" : "Player 1's turn")));
    x().move(w, cell_x(last.first), cell_y(last.second));
    x().button(1, true);
    cell_at(board, last.first, last.second) = moves.size() % 2 ? 'O' : 'X';
    ASSERT_TRUE(shows(frame(board, "GAME OVER")));
    x().button(1, false);
    ASSERT_TRUE(shows(frame(board, "GAME OVER", GetParam().result, GetParam().colour)));
    // An ended game takes no marks.
    click(middle_column, middle_row + 2);
    settle();
    EXPECT_TRUE(
        same_picture(x().grab(w), frame(board, "GAME OVER", GetParam().result, GetParam().colour)));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Wins,
    ::testing::Values(
        win_case{"player_1_across",
                 {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}},
                 "Player 1 won",
                 red},
        // Into the bottom right corner.
        win_case{"player_1_down_to_the_right",
                 {{last_column - 4, last_row - 4},
                  {0, 1},
                  {last_column - 3, last_row - 3},
                  {0, 3},
                  {last_column - 2, last_row - 2},
                  {0, 5},
                  {last_column - 1, last_row - 1},
                  {0, 7},
                  {last_column, last_row}},
                 "Player 1 won",
                 red},
        // Down the right column to the bottom.
        win_case{"player_2_down",
                 {{5, 0},
                  {last_column, last_row - 4},
                  {7, 0},
                  {last_column, last_row - 3},
                  {9, 0},
                  {last_column, last_row - 2},
                  {11, 0},
                  {last_column, last_row - 1},
                  {13, 2},
                  {last_column, last_row}},
                 "Player 2 won",
                 blue},
        // Into the bottom left corner.
        win_case{"player_2_down_to_the_left",
                 {{middle_column, middle_row},
                  {4, last_row - 4},
                  {middle_column + 2, middle_row},
                  {3, last_row - 3},
                  {middle_column + 4, middle_row},
                  {2, last_row - 2},
                  {middle_column + 6, middle_row},
                  {1, last_row - 1},
                  {middle_column, middle_row + 2},
                  {0, last_row}},
                 "Player 2 won",
                 blue}),
    [](const auto& info) { return std::string(info.param.name); });

const rows full_draw = line_free_board();

TEST_F(Game, full_board_without_a_line_is_a_draw) {
    begin();
    const auto order = alternating(full_draw);
    for (std::size_t i = 0; i < order.size(); i += 2) {
        // X and O in turn; where the cells are odd in number, the last X alone.
        play({order.begin() + long(i), order.begin() + long(std::min(i + 2, order.size()))});
        if (i % 40 == 38 && i + 2 < order.size()) {
            ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
        }
    }
    ASSERT_EQ(board, full_draw);
    EXPECT_TRUE(shows(frame(board, "GAME OVER", "DRAW", white)));
}

// A burst far beyond SDL 1.2's own queue of 128 events: a click on every cell but the last,
// each after five movements inside its cell, sent without waiting. Every press must mark,
// in order.
TEST_F(Game, burst_of_a_click_on_every_cell_but_one_loses_nothing) {
    begin();
    const auto order = alternating(full_draw);
    char mark = 'X';
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const auto cell = order[i];
        for (int k = 1; k <= 5; ++k) {
            x().move(w, wander_x(cell.first, k), wander_y(cell.second, k));
        }
        x().button(1, true);
        x().button(1, false);
        cell_at(board, cell.first, cell.second) = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    EXPECT_TRUE(x().wait_for(w, frame(board, mark == 'X' ? "Player 1's turn" : "Player 2's turn"),
                             tag(), milliseconds(60000)));
}

// Clicks in quick succession, `pause` apart, each one's frame on the screen with no later
// event to bring it out: every frame is presented before the game waits for input again.
struct quick_clicks {
    const char* name;
    std::size_t count;
    milliseconds pause;
};

// GoogleTest names a failing case by what this prints.
void PrintTo(const quick_clicks& c, std::ostream* os) {
    *os << c.name << ": " << c.count << " clicks " << c.pause.count() << " ms apart";
}

class QuickClicks : public Game, public ::testing::WithParamInterface<quick_clicks> {};

TEST_P(QuickClicks, show_without_a_later_event) {
    begin();
    const auto order = alternating(full_draw);
    char mark = 'X';
    for (std::size_t i = 0; i < GetParam().count; ++i) {
        const auto cell = order[i];
        click(cell.first, cell.second);
        x().sync();
        std::this_thread::sleep_for(GetParam().pause);
        cell_at(board, cell.first, cell.second) = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    EXPECT_TRUE(shows(frame(board, mark == 'X' ? "Player 1's turn" : "Player 2's turn")));
}

INSTANTIATE_TEST_SUITE_P(E2E, QuickClicks,
                         ::testing::Values(quick_clicks{"two_5_ms_apart", 2, milliseconds(5)},
                                           quick_clicks{"burst_of_60", 60, milliseconds(0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Game, restart_in_a_running_game) {
    begin();
    play({{1, 1}, {2, 2}, {3, 3}});
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    x().move(w, restart_x, restart_y);
    x().button(1, true);
    board = empty_board();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn", "", white, true)));
    x().button(1, false);
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    play({{4, 4}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, restart_in_an_ended_game) {
    begin();
    play({{0, 5}, {1, 5}, {0, 6}, {1, 6}, {0, 7}, {1, 7}, {0, 8}, {1, 8}, {0, 9}});
    ASSERT_TRUE(shows(frame(board, "GAME OVER", "Player 1 won", red)));
    // The bottom-right frame pixel is clickable.
    x().click(w, restart_button_rect.x + restart_button_rect.sx - 1,
              restart_button_rect.y + restart_button_rect.sy - 1);
    board = empty_board();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    play({{7, 7}}); // player 1 moves first again
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, escape_ends_the_game_with_status_0) {
    begin();
    x().tap(XK_Escape);
    EXPECT_EQ(game->wait_exit(), 0);
    w = 0;
}

TEST_F(Game, closing_the_window_ends_the_game_with_status_0) {
    begin();
    x().close(w);
    EXPECT_EQ(game->wait_exit(), 0);
    w = 0;
}

// A window manager may give the window another size (fullscreen, maximised, a tiling
// layout); to the window inside the manager's frame that is a resize, as here. Classic
// SDL 1.2 does not stretch the game: the board stays at its own size at the window's top left,
// and a click marks the cell it is shown on. sdl12-compat scales its picture to the new
// size itself, keeping the shape; it then keeps each pixel whole, so the window shows the
// game's own colours and nothing blended between them.
TEST_F(Game, window_given_another_size_keeps_the_board_sharp) {
    // Wider and taller than the game's own window, and of another shape.
    const int resized_width = window_width + 160, resized_height = window_height + 20;
    XResizeWindow(x().display(), w, resized_width, resized_height);
    x().sync();
    auto grab_resized = [&] {
        picture whole;
        for (int i = 0; i < 250; ++i) {
            whole = x().grab(w);
            if (whole.width == resized_width && whole.height == resized_height) {
                break;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return whole;
    };
    auto shows_at_top_left = [&](const picture& want) {
        picture part;
        for (int i = 0; i < 250; ++i) {
            const picture whole = grab_resized();
            part = picture(window_width, window_height);
            for (int y = 0; y < window_height && whole.width == resized_width; ++y) {
                for (int xx = 0; xx < window_width; ++xx) {
                    part.pixels[std::size_t(y) * window_width + xx] = whole.at(xx, y);
                }
            }
            if (part == want) {
                return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return same_picture(part, want);
    };
    x().move(w, inside_x, inside_y);
    if (game->over_sdl2()) {
        // A mark, wherever it lands, makes the game present its picture anew.
        play({{4, 7}});
        settle();
        const picture shown = grab_resized();
        const picture drawn = frame(board, "Player 1's turn");
        std::vector<rgb> own = {black};
        for (const rgb& c : drawn.pixels) {
            if (std::find(own.begin(), own.end(), c) == own.end()) {
                own.push_back(c);
            }
        }
        for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
            ASSERT_NE(std::find(own.begin(), own.end(), shown.pixels[i]), own.end())
                << "blended colour " << shown.pixels[i] << " at (" << i % resized_width << ", "
                << i / resized_width << ")";
        }
        return;
    }
    ASSERT_TRUE(shows_at_top_left(frame(board, "Player 1's turn")));
    play({{4, 7}});
    EXPECT_TRUE(shows_at_top_left(frame(board, "Player 2's turn")));
}

TEST_F(Game, command_line_arguments_change_nothing) {
    ASSERT_EQ(escape(), 0);
    start({"--help", "-v", "--fullscreen", "x"});
    begin();
    play({{middle_column - 2, middle_row - 2}, {middle_column - 1, middle_row - 1}});
    EXPECT_TRUE(shows(frame(board, "Player 1's turn")));
}

// A window manager and a task bar name the window by its title and class: both are the
// executable's own name, so a copy under another name is named after the copy, and the
// game started through a link of another name is still named after the file it runs.
TEST_F(Game, window_is_named_after_the_executable) {
    auto expect_named = [this](const std::string& name) {
        const xclient::names names = x().window_names(w);
        EXPECT_EQ(names.wm_name, name);
        EXPECT_EQ(names.net_wm_name, name);
        EXPECT_EQ(names.wm_class, name + "/" + name);
    };
    expect_named("gomoku");
    ASSERT_EQ(escape(), 0);
    char dir[] = "/tmp/gomoku-name-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path copy = std::filesystem::path(dir) / "five-in-a-row";
    std::filesystem::copy_file(gomoku_binary(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    start({}, copy.string());
    expect_named("five-in-a-row");
    ASSERT_EQ(escape(), 0);
    const std::filesystem::path link = std::filesystem::path(dir) / "linked-name";
    std::filesystem::create_symlink(gomoku_binary(), link);
    start({}, link.string());
    expect_named("gomoku");
    EXPECT_EQ(escape(), 0);
    w = 0;
    std::filesystem::remove_all(dir);
}

// Window managers, task bars and switchers that do not find the game's desktop entry show
// the icon on the window: the game's own pictures, opaque, at 16, 32, 48 and 64 pixels.
TEST_F(Game, window_shows_the_game_icon_at_four_sizes) {
    // The icon is put on the window once SDL has opened it, before the game reads input:
    // with the board shown it is there.
    begin();
    std::vector<std::pair<unsigned, unsigned>> sizes;
    for (const xclient::icon& i : x().window_icon(w)) {
        sizes.emplace_back(i.width, i.height);
        for (std::uint32_t argb : i.argb) {
            ASSERT_EQ(argb >> 24, 0xffu) << "a pixel not opaque at " << i.width;
        }
    }
    const std::vector<std::pair<unsigned, unsigned>> want = {
        {16, 16}, {32, 32}, {48, 48}, {64, 64}};
    EXPECT_EQ(sizes, want);
}

// The same game, pixel for pixel, on TrueColor displays of 16, 24 and 30 bits. At 16 bits
// the server keeps only the top 5 or 6 bits of each component.
struct Depth : ::testing::TestWithParam<int> {};

TEST_P(Depth, colours_are_exact) {
    const int depth = GetParam();
    xvfb own(800, 800, depth);
    xclient on(own.display());
    on.move_root(790, 790);
    on.sync();
    child_process g(game_on(own.display()));
    plays_one_game(on, g, milliseconds(5000), [depth](picture p) {
        if (depth == 16) {
            for (rgb& c : p.pixels) {
                auto keep = [](int v, int bits) {
                    const int top = (1 << bits) - 1;
                    return ((v >> (8 - bits)) * 255 + top / 2) / top;
                };
                c = {keep(c.r, 5), keep(c.g, 6), keep(c.b, 5)};
            }
        }
        return p;
    });
}

INSTANTIATE_TEST_SUITE_P(E2E, Depth, ::testing::Values(16, 24, 30),
                         [](const auto& info) { return "depth_" + std::to_string(info.param); });

// The window at GDK_SCALE=2, and a screen or monitor of exactly that size beside one of
// 1024 x 768, which holds the window at factor 1 but not at 2.
constexpr int double_width = 2 * window_width, double_height = 2 * window_height;
static_assert(window_width <= 1024 && window_height <= 768 && double_height > 768,
              "the tests of the factor need a window that fits 1024 x 768 only at factor 1");
static_assert(double_height > double_width + 100,
              "the portrait screen must hold the window at factor 2 only upright");
const std::string double_screen =
    std::to_string(double_width) + "x" + std::to_string(double_height) + "x24";

// At GDK_SCALE=2 the window is twice as large each way, each frame pixel a 2 x 2 block,
// and a click lands on the cell it is shown on: five in a column end the game.
TEST(Scale, game_at_factor_two_is_twice_as_large) {
    xvfb big(double_width + 80, double_height + 40);
    xclient on(big.display());
    on.move_root(double_width + 79, double_height + 39);
    on.sync();
    launch options = game_on(big.display());
    options.gdk_scale = "2";
    child_process g(options);
    const Window win = on.wait_window(double_width, double_height);
    ASSERT_NE(win, 0u) << "no " << double_width << " x " << double_height << " window appeared";
    rows board = empty_board();
    // The window can be mapped before its input is selected: move until the board shows.
    const picture fresh = scaled(frame(board, "Player 1's turn"), 2);
    ASSERT_TRUE(moves_until_shown(on, win, 2 * inside_x, 2 * inside_y, fresh, "scale2-board"));
    char mark = 'X';
    for (const auto& [c, r] : std::vector<std::pair<int, int>>{
             {0, 5}, {1, 5}, {0, 6}, {1, 6}, {0, 7}, {1, 7}, {0, 8}, {1, 8}, {0, 9}}) {
        on.click(win, 2 * cell_x(c), 2 * cell_y(r));
        cell_at(board, c, r) = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    ASSERT_TRUE(
        on.wait_for(win, scaled(frame(board, "GAME OVER", "Player 1 won", red), 2), "scale2-won"));
    on.tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// On a screen too small for twice the size (1024 x 768 here) the window opens at its own.
TEST(Scale, screen_too_small_for_factor_two_opens_at_one) {
    x().move_root(1020, 760);
    x().sync();
    launch options = game_on(server().display());
    options.gdk_scale = "2";
    child_process g(options);
    plays_one_game(x(), g);
}

// One screen shows two monitors: 1024 x 768 at the left, right of it one exactly of the
// window's size at factor 2. The window fits the monitor under the pointer, where window
// managers place it.
TEST(Scale, factor_two_fits_the_monitor_under_the_pointer) {
    xvfb wide(1024 + double_width, double_height);
    xclient on(wide.display());
    on.set_monitors({{0, 0, 1024, 768}, {1024, 0, double_width, double_height}});
    struct pointer_case {
        const char* where;
        int x, y, width, height;
    } cases[] = {
        {"on the small monitor", 500, 400, window_width, window_height},
        {"on the large monitor", 1024 + window_width, window_height, double_width, double_height}};
    for (const pointer_case& c : cases) {
        SCOPED_TRACE(c.where);
        on.move_root(c.x, c.y);
        on.sync();
        launch options = game_on(wide.display());
        options.gdk_scale = "2";
        child_process g(options);
        const Window win = on.wait_window(c.width, c.height);
        ASSERT_NE(win, 0u) << "no " << c.width << " x " << c.height << " window appeared";
        ASSERT_TRUE(g.wait_idle());
        kill(g.pid(), SIGTERM);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
}

// Where the server lists no monitors the whole screen is the room, as it was before
// monitors were asked: without RandR (and so without its Xinerama) a screen of 1024 x 768
// and the window at factor 2 side by side takes factor 2 wherever the pointer is, and no
// warning about the missing extensions is printed. So does a portrait screen 100 pixels
// larger each way than the window at factor 2, which holds it only upright. Xinerama's own
// heads, on a server of two screens without RandR, are read in RandR's place: the pointer
// on the smaller head, 1024 x 768, gives factor 1 though the other screen is the window's
// size at factor 2.
TEST(Scale, factor_two_without_randr_fits_xinerama_heads_else_the_whole_screen) {
    struct server_case {
        const char* name;
        int width, height;
        std::vector<std::string> options;
        int shown_width, shown_height;
    } cases[] = {
        {"no monitors",
         1024 + double_width,
         double_height,
         {"-extension", "RANDR"},
         double_width,
         double_height},
        {"no monitors on a portrait screen",
         double_width + 100,
         double_height + 100,
         {"-extension", "RANDR"},
         double_width,
         double_height},
        {"Xinerama",
         1024,
         768,
         {"-screen", "1", double_screen, "+xinerama", "-extension", "RANDR"},
         window_width,
         window_height},
    };
    for (const server_case& c : cases) {
        SCOPED_TRACE(c.name);
        xvfb server(c.width, c.height, 24, c.options);
        xclient on(server.display());
        on.move_root(500, 400);
        on.sync();
        launch options = game_on(server.display());
        options.gdk_scale = "2";
        child_process g(options);
        const Window win = on.wait_window(c.shown_width, c.shown_height);
        ASSERT_NE(win, 0u) << "no " << c.shown_width << " x " << c.shown_height
                           << " window appeared";
        ASSERT_TRUE(g.wait_idle());
        kill(g.pid(), SIGTERM);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
}

} // namespace
