// The real game in a real X server, played through XTEST as a person would.
#include "xdriver.hpp"

#include <X11/keysym.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace {

xvfb* server;
xclient* x;

struct Session : ::testing::Environment {
    void SetUp() override {
        server = new xvfb();
        x = new xclient(server->display());
    }
    void TearDown() override {
        delete x;
        delete server;
    }
};
const auto* const session = ::testing::AddGlobalTestEnvironment(new Session);

std::string tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// One run of the game: started with the pointer outside its window-to-be.
struct Game : ::testing::Test {
    std::unique_ptr<game_process> game;
    Window w = 0;
    rows board = empty_board();
    int step = 0;

    void start(const std::vector<std::string>& args = {},
               const std::string& binary = gomoku_binary()) {
        x->move_root(1020, 760);
        x->sync();
        game = std::make_unique<game_process>(server->display(), args, true, binary);
        w = x->wait_window(600, 700);
        ASSERT_NE(w, 0u) << "no 600 x 700 window appeared";
        // The window can be mapped before its input is selected; wait until the game
        // waits for input, as a person would before reaching for the mouse.
        settle();
    }
    void SetUp() override { start(); }
    void TearDown() override {
        if (game && w != 0 && !x->window_gone(w)) {
            x->move(w, 300, 680);
            x->tap(XK_Escape);
            EXPECT_EQ(game->wait_exit(), 0);
        }
        if (game) {
            EXPECT_EQ(game->output(), "") << "the game wrote to its console";
        }
    }
    ::testing::AssertionResult shows(const picture& want) {
        return x->wait_for(w, want, tag() + "-" + std::to_string(++step));
    }
    // Gives the board the focus and shows the fresh game.
    void begin() {
        x->move(w, 300, 300);
        ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    }
    void click(int c, int r) { x->click(w, cell_x(c), cell_y(r)); }
    // Clicks the cells in turn, marking them X, O, X, ... in `board` from `first`.
    void play(const std::vector<std::pair<int, int>>& cells, char first = 'X') {
        char mark = first;
        for (const auto& cell : cells) {
            click(cell.first, cell.second);
            board[cell.second][cell.first] = mark;
            mark = mark == 'X' ? 'O' : 'X';
        }
    }
    void settle() {
        x->sync();
        ASSERT_TRUE(game->wait_idle()) << "the game did not settle";
    }
};

TEST_F(Game, window_stays_black_until_the_first_event) {
    settle();
    EXPECT_TRUE(same_picture(x->grab(w), picture(600, 700)));
    x->move(w, 10, 10); // outside the board's rectangle: the game shows all the same
    EXPECT_TRUE(shows(frame(board, "Player 1's turn")));
}

// Everything runs on the main thread: once the window is up, the process has no other
// (an idle thread of the graphics library would wake the process while nobody plays).
TEST_F(Game, the_game_runs_on_a_single_thread) {
    begin();
    int threads = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(game->pid()) + "/task").c_str())) {
        while (const dirent* e = readdir(d)) {
            threads += e->d_name[0] != '.';
        }
        closedir(d);
    }
    EXPECT_EQ(threads, 1);
}

TEST_F(Game, press_in_column_0_is_lost_until_the_pointer_was_inside) {
    x->move(w, cell_x(0), cell_y(0));
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    x->button(1, true);
    x->button(1, false);
    settle();
    EXPECT_TRUE(same_picture(x->grab(w), frame(board, "Player 1's turn")));
    x->move(w, 100, 100);
    click(2, 2); // red: the lost press did not count as a move
    board[2][2] = 'X';
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    x->click(w, restart_x, restart_y); // RESTART
    board = empty_board();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    click(0, 0); // the same press as at first now marks red
    board[0][0] = 'X';
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, marks_alternate_red_and_blue) {
    begin();
    play({{3, 3}, {4, 4}, {19, 19}, {0, 19}, {19, 0}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, keys_other_buttons_and_the_wheel_change_nothing) {
    begin();
    play({{5, 5}});
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    x->move(w, cell_x(6), cell_y(6));
    for (int b : {2, 3, 4, 5}) {
        x->button(b, true);
        x->button(b, false);
    }
    for (unsigned long k : {XK_a, XK_Return, XK_space, XK_Up, XK_F1, XK_Shift_L}) {
        x->tap(k);
    }
    settle();
    EXPECT_TRUE(same_picture(x->grab(w), frame(board, "Player 2's turn")));
    play({{6, 6}}, 'O'); // the move is still player 2's
    EXPECT_TRUE(shows(frame(board, "Player 1's turn")));
}

struct win_case {
    const char* name;
    std::vector<std::pair<int, int>> moves; // alternately X and O; the last one wins
    const char* result;
    rgb colour;
};

class Wins : public Game, public ::testing::WithParamInterface<win_case> {};

TEST_P(Wins, winning_press_shows_game_over_then_the_result) {
    begin();
    auto moves = GetParam().moves;
    const auto last = moves.back();
    moves.pop_back();
    play(moves);
    ASSERT_TRUE(shows(frame(board, moves.size() % 2 ? "Player 2's turn" : "Player 1's turn")));
    x->move(w, cell_x(last.first), cell_y(last.second));
    x->button(1, true);
    board[last.second][last.first] = moves.size() % 2 ? 'O' : 'X';
    ASSERT_TRUE(shows(frame(board, "GAME OVER")));
    x->button(1, false);
    ASSERT_TRUE(shows(frame(board, "GAME OVER", GetParam().result, GetParam().colour)));
    // An ended game takes no marks.
    click(10, 12);
    settle();
    EXPECT_TRUE(
        same_picture(x->grab(w), frame(board, "GAME OVER", GetParam().result, GetParam().colour)));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Wins,
    ::testing::Values(
        win_case{"player_1_across",
                 {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}},
                 "Player 1 won",
                 red},
        win_case{"player_1_down_to_the_right",
                 {{15, 15}, {0, 1}, {16, 16}, {0, 3}, {17, 17}, {0, 5}, {18, 18}, {0, 7}, {19, 19}},
                 "Player 1 won",
                 red},
        win_case{"player_2_down",
                 {{5, 0},
                  {19, 15},
                  {7, 0},
                  {19, 16},
                  {9, 0},
                  {19, 17},
                  {11, 0},
                  {19, 18},
                  {13, 2},
                  {19, 19}},
                 "Player 2 won",
                 blue},
        win_case{"player_2_down_to_the_left",
                 {{10, 10},
                  {4, 15},
                  {12, 10},
                  {3, 16},
                  {14, 10},
                  {2, 17},
                  {16, 10},
                  {1, 18},
                  {10, 12},
                  {0, 19}},
                 "Player 2 won",
                 blue}),
    [](const auto& info) { return std::string(info.param.name); });

const rows full_draw = line_free_board();

TEST_F(Game, full_board_without_a_line_is_a_draw) {
    begin();
    const auto order = alternating(full_draw);
    for (std::size_t i = 0; i < order.size(); i += 2) {
        play({order[i], order[i + 1]});
        if (i % 40 == 38 && i + 2 < order.size()) {
            ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
        }
    }
    ASSERT_EQ(board, full_draw);
    EXPECT_TRUE(shows(frame(board, "GAME OVER", "DRAW", white)));
}

// A burst far beyond SDL 1.2's own queue of 128 events: 399 clicks, each after five
// movements inside its cell, sent without waiting. Every press must mark, in order.
TEST_F(Game, burst_of_399_clicks_loses_nothing) {
    begin();
    const auto order = alternating(full_draw);
    char mark = 'X';
    for (std::size_t i = 0; i < 399; ++i) {
        const auto cell = order[i];
        for (int k = 1; k <= 5; ++k) {
            x->move(w, cell_left(cell.first) + 2 + 4 * k, cell_top(cell.second) + 3 + 3 * k);
        }
        x->button(1, true);
        x->button(1, false);
        board[cell.second][cell.first] = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    EXPECT_TRUE(x->wait_for(w, frame(board, "Player 2's turn"), tag(), milliseconds(60000)));
}

TEST_F(Game, restart_in_a_running_game) {
    begin();
    play({{1, 1}, {2, 2}, {3, 3}});
    ASSERT_TRUE(shows(frame(board, "Player 2's turn")));
    x->move(w, restart_x, restart_y);
    x->button(1, true);
    board = empty_board();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn", "", white, true)));
    x->button(1, false);
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    play({{4, 4}});
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, restart_in_an_ended_game) {
    begin();
    play({{0, 5}, {1, 5}, {0, 6}, {1, 6}, {0, 7}, {1, 7}, {0, 8}, {1, 8}, {0, 9}});
    ASSERT_TRUE(shows(frame(board, "GAME OVER", "Player 1 won", red)));
    x->click(w, 599, 49); // the bottom-right frame pixel is clickable
    board = empty_board();
    ASSERT_TRUE(shows(frame(board, "Player 1's turn")));
    play({{7, 7}}); // player 1 moves first again
    EXPECT_TRUE(shows(frame(board, "Player 2's turn")));
}

TEST_F(Game, escape_ends_the_game_with_status_0) {
    begin();
    x->tap(XK_Escape);
    EXPECT_EQ(game->wait_exit(), 0);
    w = 0;
}

TEST_F(Game, closing_the_window_ends_the_game_with_status_0) {
    begin();
    x->close(w);
    EXPECT_EQ(game->wait_exit(), 0);
    w = 0;
}

TEST_F(Game, interrupt_and_terminate_signals_end_the_game_like_closing_it) {
    begin();
    kill(game->pid(), SIGTERM);
    EXPECT_EQ(game->wait_exit(), 0);
    EXPECT_EQ(game->output(), "");
    start();
    begin();
    kill(game->pid(), SIGINT);
    EXPECT_EQ(game->wait_exit(), 0);
    w = 0;
}

// The kit alone: real X input, through SDL's X11 driver, becomes the documented records.
TEST(KitProbe, real_x_input_becomes_the_documented_event_records) {
    x->move_root(1020, 760);
    x->sync();
    game_process probe(server->display(), {}, true, KIT_PROBE);
    const Window pw = x->wait_window(200, 100);
    ASSERT_NE(pw, 0u);
    ASSERT_TRUE(probe.wait_idle());
    x->move(pw, 50, 40);
    for (int b = 1; b <= 5; ++b) {
        x->button(b, true);
        x->button(b, false);
    }
    x->tap(XK_a);
    x->key(XK_Shift_L, true);
    x->tap(XK_a);
    x->key(XK_Shift_L, false);
    for (unsigned long k : {XK_Up, XK_F1, XK_Return, XK_Escape}) {
        x->tap(k);
    }
    x->sync();
    ASSERT_TRUE(probe.wait_idle());
    x->close(pw);
    ASSERT_EQ(probe.wait_exit(), 0);

    std::istringstream lines(probe.output());
    std::vector<std::vector<int>> got;
    std::string line;
    while (std::getline(lines, line) && line != "end") {
        std::istringstream fields(line);
        std::vector<int> ev(6);
        for (int& f : ev) {
            fields >> f;
        }
        if (ev[5] == 2 && ev[3] == 0) {
            EXPECT_EQ(ev, (std::vector<int>{0, 50, 40, 0, 0, 2})) << "a movement";
            continue;
        }
        got.push_back(ev);
    }
    EXPECT_EQ(line, "end") << "the probe's input did not end with the window";
    std::vector<std::vector<int>> want;
    for (int b = 1; b <= 5; ++b) {
        want.push_back({0, 50, 40, b, 0, 2});
        want.push_back({0, 50, 40, -b, 0, 2});
    }
    const int lshift = 0x10000 + 13, up = 0x10000, f1 = 0x20001;
    for (int code : std::vector<int>{'a', -'a', lshift, 'A', -'A', -lshift, up, -up, f1, -f1, 13,
                                     -13, 27, -27}) {
        want.push_back({code, 0, 0, 0, 0, 1});
    }
    EXPECT_EQ(got, want);
}

TEST(LostDisplay, game_ends_silently_when_its_x_server_goes_away) {
    auto own = std::make_unique<xvfb>();
    game_process g(own->display());
    {
        xclient watcher(own->display());
        ASSERT_NE(watcher.wait_window(600, 700), 0u);
        ASSERT_TRUE(g.wait_idle());
    }
    own.reset();
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

TEST_F(Game, command_line_arguments_change_nothing) {
    x->move(w, 300, 300); // key presses go to the window under the pointer
    x->tap(XK_Escape);
    ASSERT_EQ(game->wait_exit(), 0);
    start({"--help", "-v", "--fullscreen", "x"});
    begin();
    play({{8, 8}, {9, 9}});
    EXPECT_TRUE(shows(frame(board, "Player 1's turn")));
}

// A window manager and a task bar name the window by its title and class: both are the
// executable's own name, so a copy under another name is named after the copy.
TEST_F(Game, window_is_named_after_the_executable) {
    const xclient::names names = x->window_names(w);
    EXPECT_EQ(names.wm_name, "gomoku");
    EXPECT_EQ(names.net_wm_name, "gomoku");
    EXPECT_EQ(names.wm_class, "gomoku/gomoku");

    x->move(w, 300, 300);
    x->tap(XK_Escape);
    ASSERT_EQ(game->wait_exit(), 0);
    char dir[] = "/tmp/gomoku-name-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path copy = std::filesystem::path(dir) / "five-in-a-row";
    std::filesystem::copy_file(gomoku_binary(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    start({}, copy.string());
    const xclient::names renamed = x->window_names(w);
    EXPECT_EQ(renamed.wm_name, "five-in-a-row");
    EXPECT_EQ(renamed.net_wm_name, "five-in-a-row");
    EXPECT_EQ(renamed.wm_class, "five-in-a-row/five-in-a-row");
    x->move(w, 300, 300);
    x->tap(XK_Escape);
    EXPECT_EQ(game->wait_exit(), 0);
    std::filesystem::remove_all(dir);
}

// Without a reachable display the game ends with status 1 and says nothing: at once where
// nothing listens, within ten seconds where a server accepts and never answers.
struct NoDisplay : ::testing::Test {
    void expect_silent_failure(game_process& g, milliseconds within = milliseconds(1000)) {
        const auto began = clock_type::now();
        EXPECT_EQ(g.wait_exit(within + milliseconds(2000)), 1);
        EXPECT_LT(clock_type::now() - began, within);
        EXPECT_EQ(g.output(), "");
    }
};

TEST_F(NoDisplay, without_display_variable) {
    game_process g("", {}, false);
    expect_silent_failure(g);
}

TEST_F(NoDisplay, display_where_no_server_listens) {
    game_process g(":" + std::to_string(900 + getpid() % 90));
    expect_silent_failure(g);
}

// A TCP port that accepts connections and never replies, whatever the parent did to
// SIGALRM: the start-up's deadline depends on no signal.
TEST_F(NoDisplay, display_that_never_answers) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int number = -1;
    for (int n = 50; n < 150 && number < 0; ++n) {
        a.sin_port = htons(uint16_t(6000 + n));
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            number = n;
        }
    }
    ASSERT_GE(number, 0);
    ASSERT_EQ(listen(s, 16), 0);
    launch_options blocked, ignored;
    blocked.block_alarm = true;
    ignored.ignore_alarm = true;
    for (const launch_options& options : {launch_options{}, blocked, ignored}) {
        SCOPED_TRACE(options.block_alarm    ? "SIGALRM blocked"
                     : options.ignore_alarm ? "SIGALRM ignored"
                                            : "as is");
        game_process g("127.0.0.1:" + std::to_string(number), {}, true, gomoku_binary(), options);
        expect_silent_failure(g, milliseconds(10000));
    }
    close(s);
}

// One short game on the display `on` shows: the window appears, the first movement shows
// the board, a click marks a cell red, and Escape ends the game with 0 and no output.
// Pictures are compared after `seen`, which gives the colours as the display holds them.
void plays_one_game(
    xclient& on, game_process& g, milliseconds appear = milliseconds(5000),
    const std::function<picture(picture)>& seen = [](picture p) { return p; }) {
    const Window win = on.wait_window(600, 700, appear);
    ASSERT_NE(win, 0u) << "no 600 x 700 window appeared";
    rows board = empty_board();
    const picture fresh = seen(frame(board, "Player 1's turn"));
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        on.move(win, 300 + i % 2, 300);
        std::this_thread::sleep_for(milliseconds(50));
        shown = on.grab(win) == fresh;
    }
    ASSERT_TRUE(on.wait_for(win, fresh, tag() + "-board"));
    on.click(win, cell_x(3), cell_y(3));
    board[3][3] = 'X';
    ASSERT_TRUE(on.wait_for(win, seen(frame(board, "Player 2's turn")), tag() + "-mark",
                            milliseconds(20000)));
    on.tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(milliseconds(20000)), 0);
    EXPECT_EQ(g.output(), "");
}

// A display that answers, however slowly, starts the game: here every reply of the server
// comes late by the parameter's milliseconds, as over a slow remote link.
struct SlowDisplay : ::testing::TestWithParam<int> {};

TEST_P(SlowDisplay, starts_and_plays_however_late_the_server_answers) {
    delay_proxy slow(server->display(), milliseconds(GetParam()));
    x->move_root(1020, 760);
    x->sync();
    const auto began = clock_type::now();
    game_process g(slow.display());
    const Window win = x->wait_window(600, 700, milliseconds(60000));
    ASSERT_NE(win, 0u) << "the game gave up on the slow display";
    const double seconds = std::chrono::duration<double>(clock_type::now() - began).count();
    std::printf("window after %.2f s with %d ms of delay a reply\n", seconds, GetParam());
    RecordProperty("start_up_ms", int(seconds * 1000));
    plays_one_game(*x, g, milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(E2E, SlowDisplay, ::testing::Values(0, 25, 60),
                         [](const auto& info) { return std::to_string(info.param) + "_ms"; });

// Closed standard descriptors are opened on /dev/null first, so the X connection can never
// take their place (and no restore of a saved descriptor can overwrite it).
struct ClosedDescriptors : ::testing::TestWithParam<std::vector<int>> {};

TEST_P(ClosedDescriptors, game_plays_normally) {
    launch_options options;
    options.closed = GetParam();
    x->move_root(1020, 760);
    x->sync();
    game_process g(server->display(), {}, true, gomoku_binary(), options);
    plays_one_game(*x, g);
}

INSTANTIATE_TEST_SUITE_P(E2E, ClosedDescriptors,
                         ::testing::Values(std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 1, 2}),
                         [](const auto& info) {
                             std::string name = "closed";
                             for (int fd : info.param) {
                                 name += "_" + std::to_string(fd);
                             }
                             return name;
                         });

// The same game, pixel for pixel, on TrueColor displays of 16, 24 and 30 bits. At 16 bits
// the server keeps only the top 5 or 6 bits of each component.
struct Depth : ::testing::TestWithParam<int> {};

TEST_P(Depth, colours_are_exact) {
    const int depth = GetParam();
    xvfb own(800, 800, depth);
    xclient on(own.display());
    on.move_root(790, 790);
    on.sync();
    game_process g(own.display());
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

// SIGTERM is noticed between two events: with a long burst of input still queued the game
// ends at once with status 0, dropping the rest, instead of playing the burst out first.
// The burst is sent while the game is stopped, so that it arrives all at once.
TEST_F(Game, terminate_signal_ends_the_game_whatever_input_is_queued) {
    begin();
    auto marks = [this] {
        const picture p = x->grab(w);
        int n = 0;
        for (int r = 0; r < 20 && p.width == 600; ++r) {
            for (int c = 0; c < 20; ++c) {
                n += p.at(cell_x(c), cell_y(r)) != black;
            }
        }
        return n;
    };
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(x->display(), w, DefaultRootWindow(x->display()), 0, 0, &left, &top,
                          &child);
    kill(game->pid(), SIGSTOP);
    // 399 clicks, each after 500 movements: about 200,000 events, seconds of play.
    for (int i = 0; i < 399; ++i) {
        for (int k = 0; k < 500; ++k) {
            x->move_root(left + cell_x(i % 20) + k % 2, top + cell_y(i / 20));
        }
        x->button(1, true);
        x->button(1, false);
    }
    x->sync();
    kill(game->pid(), SIGCONT);
    int at_signal = 0;
    for (int i = 0; i < 1000 && at_signal == 0; ++i) {
        std::this_thread::sleep_for(milliseconds(5));
        at_signal = marks();
    }
    ASSERT_GT(at_signal, 0) << "the burst did not begin to play";
    const auto signalled = clock_type::now();
    kill(game->pid(), SIGTERM);
    int last = at_signal;
    while (!x->window_gone(w) && clock_type::now() - signalled < milliseconds(10000)) {
        last = std::max(last, marks());
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    std::printf("ended %.3f s after SIGTERM, %d marks at the signal, %d at the end\n", seconds,
                at_signal, last);
    EXPECT_EQ(game->wait_exit(), 0);
    // Playing the burst out takes the game five seconds and more.
    EXPECT_LT(seconds, 3.0);
    EXPECT_LT(last, 399) << "the burst was played out";
    w = 0;
}

// Out of memory, at start-up or under a burst of input, the game ends with status 1 and no
// output: never an abort with a message, never a status 0 as if it had been closed. Under
// each limit it either ends that way by itself, or plays on until Escape ends it with 0.
// Below some limit the system's loader cannot even map the libraries, and reports so
// itself before the game's first instruction; the sweep counts from where the game runs.
TEST(OutOfMemory, ends_with_status_1_and_no_output) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit any such limit";
#endif
    int run = 0;
    for (long kib : {20000, 26000, 28000, 30000, 32000, 34000, 36000, 38000, 40000, 42000, 45000,
                     50000, 60000, 80000}) {
        SCOPED_TRACE("address space limit " + std::to_string(kib) + " KiB");
        x->move_root(1020, 760);
        x->sync();
        launch_options options;
        options.address_space_kib = kib;
        game_process g(server->display(), {}, true, gomoku_binary(), options);
        const Window win = x->wait_window(600, 700, milliseconds(3000));
        if (win == 0) {
            const int status = g.wait_exit();
            if (run == 0 && status == 127 &&
                g.output().find("error while loading shared libraries") != std::string::npos) {
                continue;
            }
            ++run;
            std::printf("%ld KiB: no window, status %d\n", kib, status);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(g.output(), "");
            continue;
        }
        ++run;
        for (int k = 0; k < 20000; ++k) {
            x->move(win, 300 + k % 7, 300);
        }
        x->sync();
        if (g.ended_within(milliseconds(1500))) {
            std::printf("%ld KiB: ended under the burst\n", kib);
            EXPECT_EQ(g.wait_exit(), 1) << "ended by itself under the burst";
            EXPECT_EQ(g.output(), "");
            continue;
        }
        std::printf("%ld KiB: played on\n", kib);
        x->move(win, 300, 300);
        x->tap(XK_Escape);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
    EXPECT_GE(run, 5) << "the loader failed under nearly every limit";
}

// At GDK_SCALE=2 the window is twice as large each way, each frame pixel a 2 x 2 block,
// and a click lands on the cell it is shown on: five in a column end the game.
TEST(Scale, game_at_factor_two_is_twice_as_large) {
    xvfb big(1280, 1440);
    xclient on(big.display());
    on.move_root(1279, 1439);
    on.sync();
    launch_options options;
    options.gdk_scale = "2";
    game_process g(big.display(), {}, true, gomoku_binary(), options);
    const Window win = on.wait_window(1200, 1400);
    ASSERT_NE(win, 0u) << "no 1200 x 1400 window appeared";
    rows board = empty_board();
    // The window can be mapped before its input is selected: move until the board shows.
    const picture fresh = scaled(frame(board, "Player 1's turn"), 2);
    for (int i = 0; i < 100 && !(on.grab(win) == fresh); ++i) {
        on.move(win, 600 + i % 2, 600);
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(on.wait_for(win, fresh, "scale2-board"));
    char mark = 'X';
    for (const auto& [c, r] : std::vector<std::pair<int, int>>{
             {0, 5}, {1, 5}, {0, 6}, {1, 6}, {0, 7}, {1, 7}, {0, 8}, {1, 8}, {0, 9}}) {
        on.click(win, 2 * cell_x(c), 2 * cell_y(r));
        board[std::size_t(r)][std::size_t(c)] = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    ASSERT_TRUE(
        on.wait_for(win, scaled(frame(board, "GAME OVER", "Player 1 won", red), 2), "scale2-won"));
    on.tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// On a screen too small for twice the size (1024 x 768 here) the window opens at 600 x 700.
TEST(Scale, screen_too_small_for_factor_two_opens_at_one) {
    x->move_root(1020, 760);
    x->sync();
    launch_options options;
    options.gdk_scale = "2";
    game_process g(server->display(), {}, true, gomoku_binary(), options);
    plays_one_game(*x, g);
}

} // namespace
