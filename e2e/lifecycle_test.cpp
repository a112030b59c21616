// The game's life as a process: its one window, displays missing, silent, slow, protected
// by a cookie or going away, signals in every phase, many starts at once, its window
// destroyed, closed standard descriptors and running out of memory.
#include "suite.hpp"

#include <X11/Xauth.h>
#include <X11/Xproto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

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

// The game makes its window once: no window of its own comes and goes before it, as one
// would if the window system's ids were asked for before the window exists. (Classic
// SDL 1.2 also makes an unmapped window for fullscreen use, which stays.)
TEST(OneWindow, the_game_makes_its_window_once_and_destroys_none) {
    xvfb own;
    Display* watch = XOpenDisplay(own.display().c_str());
    ASSERT_NE(watch, nullptr);
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    XSync(watch, False);
    child_process g(game_on(own.display()));
    xclient looker(own.display());
    const Window win = looker.wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(g.wait_idle());
    XSync(watch, False);
    int made = 0, destroyed = 0;
    while (XPending(watch) > 0) {
        XEvent e;
        XNextEvent(watch, &e);
        made += e.type == CreateNotify;
        destroyed += e.type == DestroyNotify;
    }
    XCloseDisplay(watch);
    EXPECT_GE(made, 1) << "top-level windows made";
    EXPECT_EQ(destroyed, 0) << "top-level windows destroyed";
    looker.close(win);
    EXPECT_EQ(g.wait_exit(), 0);
}

// The display going away while the game plays ends it silently with 0, whatever errno
// held from before: with errno left at ENOMEM by a call that succeeded, it is still a lost
// display, not memory running out.
struct LostDisplayPlaying : ::testing::TestWithParam<bool> {};

TEST_P(LostDisplayPlaying, game_ends_silently_when_its_x_server_goes_away) {
    auto own = std::make_unique<xvfb>();
    launch how = game_on(own->display());
    if (GetParam()) {
        how.env = {std::string("LD_PRELOAD=") + STALE_ERRNO};
#if defined(__SANITIZE_ADDRESS__)
        how.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    }
    child_process g(how);
    {
        // The game plays once the board shows: a sleeping game alone may still be starting,
        // waiting for a reply inside SDL, where a display lost means it could not start.
        xclient watcher(own->display());
        const Window win = watcher.wait_window(window_width, window_height);
        ASSERT_NE(win, 0u);
        watcher.move(win, inside_x, inside_y);
        ASSERT_TRUE(watcher.wait_for(win, frame(empty_board(), "Player 1's turn"), tag()));
        ASSERT_TRUE(g.wait_idle());
    }
    own.reset();
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

INSTANTIATE_TEST_SUITE_P(E2E, LostDisplayPlaying, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? std::string("errno_left_at_enomem")
                                               : std::string("plain");
                         });

// Without a reachable display the game ends with status 1 and says nothing: at once where
// nothing listens, within ten seconds where a server accepts and never answers.
struct NoDisplay : ::testing::Test {
    void expect_silent_failure(child_process& g, milliseconds within = milliseconds(1000)) {
        const auto began = clock_type::now();
        EXPECT_EQ(g.wait_exit(within + milliseconds(2000)), 1);
        EXPECT_LT(clock_type::now() - began, within);
        EXPECT_EQ(g.output(), "");
    }
};

TEST_F(NoDisplay, without_display_variable) {
    child_process g(launch{}); // no DISPLAY at all
    expect_silent_failure(g);
}

TEST_F(NoDisplay, display_where_no_server_listens) {
    child_process g(game_on(":" + std::to_string(900 + getpid() % 90)));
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
    const launch as_is = game_on("127.0.0.1:" + std::to_string(number));
    launch blocked = as_is, ignored = as_is;
    blocked.block_alarm = true;
    ignored.ignore_alarm = true;
    // All three at once: each waits out the same deadline.
    std::vector<std::unique_ptr<child_process>> games;
    for (const launch& options : {as_is, blocked, ignored}) {
        games.push_back(std::make_unique<child_process>(options));
    }
    const char* names[] = {"as is", "SIGALRM blocked", "SIGALRM ignored"};
    for (std::size_t i = 0; i < games.size(); ++i) {
        SCOPED_TRACE(names[i]);
        expect_silent_failure(*games[i], milliseconds(10000));
    }
    close(s);
}

// A TCP port where connections are neither accepted nor refused, as behind a filter that
// drops them: its backlog is full and the kernel drops every further attempt.
class filtered_port {
  public:
    filtered_port() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int n = 450 + getpid() % 100; n < 600 && number_ < 0; ++n) {
            a.sin_port = htons(uint16_t(6000 + n));
            if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                number_ = n;
            }
        }
        listen(listener_, 0);
        for (int& f : fillers_) {
            f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    ~filtered_port() {
        for (int f : fillers_) {
            close(f);
        }
        close(listener_);
    }
    std::string display() const { return "127.0.0.1:" + std::to_string(number_); }

  private:
    int listener_ = -1, number_ = -1;
    int fillers_[4];
};

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += char(v);
    }
    return out;
}

// A server that takes the connection and then never sends the whole set-up answer ends
// the game with status 1 within the five seconds a display has to answer, whatever form
// of the display's address reaches it and wherever it stops. All are started at once.
TEST(SilentDisplay, every_path_to_a_server_that_never_answers_ends_with_1) {
    using fake = fake_x_server;
    const fake three_bytes(fake::tcp, bytes({1, 0, 11}));
    const fake huge_header(fake::tcp, bytes({1, 0, 11, 0, 0, 0, 0xff, 0xff}));
    const fake garbage(fake::tcp, std::string(64, char(0xa5)));
    const fake byte_a_second(fake::tcp, bytes({1, 0, 11, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                             milliseconds(1000));
    const fake tcp_only(fake::tcp, "");
    const fake abstract_only(fake::abstract_socket, "");
    const fake file_only(fake::socket_file, "");
    const filtered_port filtered;
    struct silent_case {
        const char* name;
        launch how;
    };
    std::vector<silent_case> cases = {
        {"three bytes of an answer", game_on(three_bytes.display())},
        {"a header announcing 262 KB", game_on(huge_header.display())},
        {"64 garbage bytes", game_on(garbage.display())},
        {"a success answer at a byte a second", game_on(byte_a_second.display())},
        {"only TCP listens for :N", game_on(":" + std::to_string(tcp_only.number()))},
        {"only the abstract socket", game_on(abstract_only.display())},
        {"only the socket file", game_on(file_only.display())},
        {"leading zeros", game_on(":000000" + std::to_string(abstract_only.number()))},
        {"the driver named in capitals", game_on(abstract_only.display())},
        {"a filtered port", game_on(filtered.display())},
    };
    cases[8].how.env = {"SDL_VIDEODRIVER=X11"};
    std::vector<std::unique_ptr<child_process>> games;
    const auto began = clock_type::now();
    for (const silent_case& c : cases) {
        games.push_back(std::make_unique<child_process>(c.how));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto left = milliseconds(9000) -
                          std::chrono::duration_cast<milliseconds>(clock_type::now() - began);
        EXPECT_EQ(games[i]->wait_exit(std::max(left, milliseconds(0))), 1);
        EXPECT_EQ(games[i]->output(), "");
    }
}

// From the first instruction of the kit on, SIGINT and SIGTERM end the game within a
// second with status 0: here while the display is checked, while SDL starts on a server
// that answered the check and then stalled, and while it starts over a slow link.
TEST(StartSignal, ends_the_game_with_0_within_a_second_in_every_phase_of_the_start) {
    const fake_x_server silent(fake_x_server::abstract_socket, "");
    const fake_x_server stalls(fake_x_server::abstract_socket, bytes({0, 0, 11, 0, 0, 0, 0, 0}),
                               milliseconds(0), true);
    delay_proxy slow(server().display(), milliseconds(200));
    struct phase_case {
        const char* name;
        std::string display;
        int signal;
        milliseconds at;
    } cases[] = {
        {"the check", silent.display(), SIGTERM, milliseconds(1000)},
        {"SDL's start on a stalled server", stalls.display(), SIGTERM, milliseconds(1000)},
        {"SDL's start on a slow link", slow.display(), SIGINT, milliseconds(800)},
    };
    for (const phase_case& c : cases) {
        SCOPED_TRACE(c.name);
        child_process g(game_on(c.display));
        std::this_thread::sleep_for(c.at);
        ASSERT_FALSE(g.ended_within(milliseconds(0))) << "ended before the signal";
        const auto signalled = clock_type::now();
        kill(g.pid(), c.signal);
        EXPECT_EQ(g.wait_exit(milliseconds(3000)), 0);
        const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
        std::printf("during %s: ended %.3f s after the signal\n", c.name, seconds);
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(g.output(), "");
    }
}

// A game started with SIGINT ignored, as a shell without job control starts one in the
// background, keeps ignoring it: an interrupt typed for the shell's foreground leaves it
// playing. SIGTERM still ends it.
TEST(StartSignal, interrupt_ignored_by_the_parent_stays_ignored) {
    x().move_root(1020, 760);
    x().sync();
    launch how = game_on(server().display());
    how.ignore_interrupt = true;
    child_process g(how);
    ASSERT_NE(x().wait_window(window_width, window_height), 0u);
    ASSERT_TRUE(g.wait_idle());
    kill(g.pid(), SIGINT);
    EXPECT_FALSE(g.ended_within(milliseconds(300)));
    kill(g.pid(), SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// A signal that arrives while the libraries are initialised, before the game's start-up
// code, is held until the kit has said what it means: status 0, not death by the signal.
TEST(StartSignal, while_the_libraries_start_ends_the_game_with_0) {
    launch how = game_on(server().display());
    how.env = {std::string("LD_PRELOAD=") + SIGNAL_ON_LOAD};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime otherwise insists on being the first library loaded.
    how.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    child_process g(how);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

// A server that stops answering while the game plays (here it is stopped) holds neither
// the game's end nor a signal: SIGTERM ends it within a second with status 0.
TEST(FrozenDisplay, terminate_signal_ends_the_game_within_a_second) {
    xvfb own;
    child_process g(game_on(own.display()));
    {
        xclient watcher(own.display());
        ASSERT_NE(watcher.wait_window(window_width, window_height), 0u);
        ASSERT_TRUE(g.wait_idle());
    }
    kill(own.pid(), SIGSTOP);
    const auto signalled = clock_type::now();
    kill(g.pid(), SIGTERM);
    const int status = g.wait_exit(milliseconds(3000));
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    kill(own.pid(), SIGCONT);
    std::printf("ended %.3f s after SIGTERM on a stopped server\n", seconds);
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(g.output(), "");
}

// The server stopping just after it sent an event leaves the game presenting the frame
// that event asked for, waiting on the server: SIGTERM ends it there too.
TEST(FrozenDisplay, terminate_signal_ends_the_game_stuck_presenting_a_frame) {
    xvfb own;
    child_process g(game_on(own.display()));
    xclient watcher(own.display());
    const Window win = watcher.wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(g.wait_idle());
    // The first movement shows the board: a whole frame to present.
    watcher.move(win, inside_x, inside_y);
    watcher.sync();
    kill(own.pid(), SIGSTOP);
    std::this_thread::sleep_for(milliseconds(300));
    const auto signalled = clock_type::now();
    kill(g.pid(), SIGTERM);
    const int status = g.wait_exit(milliseconds(3000));
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    kill(own.pid(), SIGCONT);
    std::printf("ended %.3f s after SIGTERM while presenting to a stopped server\n", seconds);
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(g.output(), "");
}

// The connection breaking before the game's window has opened means the game could not
// start: status 1, and none of Xlib's messages. The link breaks at the request that maps
// the window, or earlier, while SDL starts.
TEST(LostDisplay, before_the_window_opened_ends_with_1_silently) {
    struct cut_case {
        const char* name;
        int opcode;
    } cases[] = {{"while the window opens", X_MapWindow}, {"while SDL starts", X_CreateWindow}};
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        delay_proxy breaking(server().display(), milliseconds(0), c.opcode);
        child_process g(game_on(breaking.display()));
        EXPECT_EQ(g.wait_exit(), 1);
        EXPECT_EQ(g.output(), "");
    }
}

// Another client destroying the game's window closes it: the game ends at once with 0 and
// prints nothing, neither then nor as it shuts down.
TEST_F(Game, window_destroyed_by_another_client_ends_the_game) {
    begin();
    XDestroyWindow(x().display(), w);
    x().sync();
    const auto destroyed = clock_type::now();
    EXPECT_EQ(game->wait_exit(milliseconds(3000)), 0);
    EXPECT_LT(clock_type::now() - destroyed, milliseconds(1000));
    w = 0;
}

// Writes a cookie file for one display, as xauth or ssh would: `family` and `address`
// name the host, `number` the display.
void write_cookie(const std::string& path, unsigned short family, const std::string& address,
                  const std::string& number, const std::string& cookie) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    char name[] = "MIT-MAGIC-COOKIE-1";
    Xauth entry{};
    entry.family = family;
    entry.address_length = (unsigned short)address.size();
    entry.address = const_cast<char*>(address.data());
    entry.number_length = (unsigned short)number.size();
    entry.number = const_cast<char*>(number.data());
    entry.name_length = sizeof name - 1;
    entry.name = name;
    entry.data_length = (unsigned short)cookie.size();
    entry.data = const_cast<char*>(cookie.data());
    ASSERT_EQ(XauWriteAuth(f, &entry), 1);
    std::fclose(f);
}

// A server that demands a cookie sees only clients that bring it: the start sends the
// user's credentials from XAUTHORITY, found for this host and display as Xlib finds them,
// so that nothing is rejected (over ssh -X, a rejection prints a line on the terminal).
TEST(CookieDisplay, no_connection_of_the_game_is_rejected) {
    const std::string dir = artefact_dir();
    const std::string server_file = dir + "/server.auth", user_file = dir + "/user.auth",
                      log_file = dir + "/cookie-xvfb.log";
    const std::string cookie = "0123456789abcdef";
    write_cookie(server_file, FamilyWild, "", "", cookie);
    xvfb_options options;
    options.auth_file = server_file;
    options.log_file = log_file;
    xvfb own(options);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    write_cookie(user_file, FamilyLocal, host, own.display().substr(1), cookie);
    setenv("XAUTHORITY", user_file.c_str(), 1);
    {
        xclient watcher(own.display());
        launch how = game_on(own.display());
        how.env = {"XAUTHORITY=" + user_file};
        child_process g(how);
        EXPECT_NE(watcher.wait_window(window_width, window_height), 0u);
        kill(g.pid(), SIGTERM);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
    unsetenv("XAUTHORITY");
    std::ifstream in(log_file);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("connected"), std::string::npos) << "the server logged nothing";
    EXPECT_EQ(log.str().find("rejected"), std::string::npos) << log.str();
}

// Many games starting at once on a server with no other client all start, 100 in rounds
// of 10: the check's own connection never leaves the server without clients while a
// game's SDL connects (the server would reset itself and break that connection).
TEST(ConcurrentStarts, every_game_started_at_once_on_an_empty_server_starts) {
    xvfb_options resetting;
    resetting.resets = true;
    int started = 0, tried = 0;
    for (int round = 0; round < 10; ++round) {
        xvfb own(resetting);
        std::vector<std::unique_ptr<child_process>> games;
        for (int i = 0; i < 10; ++i) {
            games.push_back(std::make_unique<child_process>(game_on(own.display())));
        }
        for (auto& g : games) {
            g->wait_idle(milliseconds(10000));
        }
        // A start that failed has ended already, with status 1.
        for (auto& g : games) {
            ++tried;
            kill(g->pid(), SIGTERM);
            started += g->wait_exit() == 0;
            EXPECT_EQ(g->output(), "");
        }
    }
    EXPECT_EQ(started, tried);
}

// A display that answers, however slowly, starts the game: here every reply of the server
// comes late by the parameter's milliseconds, as over a slow remote link.
struct SlowDisplay : ::testing::TestWithParam<int> {};

TEST_P(SlowDisplay, starts_and_plays_however_late_the_server_answers) {
    delay_proxy slow(server().display(), milliseconds(GetParam()));
    x().move_root(1020, 760);
    x().sync();
    const auto began = clock_type::now();
    child_process g(game_on(slow.display()));
    const Window win = x().wait_window(window_width, window_height, milliseconds(60000));
    ASSERT_NE(win, 0u) << "the game gave up on the slow display";
    const double seconds = std::chrono::duration<double>(clock_type::now() - began).count();
    std::printf("window after %.2f s with %d ms of delay a reply\n", seconds, GetParam());
    RecordProperty("start_up_ms", int(seconds * 1000));
    plays_one_game(x(), g, milliseconds(1000));
}

// Input that comes while the game is still opening its window counts: one movement and
// one click, sent the moment the server shows the window, mark the cell they point at, at
// either factor of the window. Over a slow link the game is still setting its video mode
// when they reach it.
TEST_P(SlowDisplay, a_click_as_soon_as_the_window_shows_counts) {
    for (const int factor : {1, 2}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        xvfb own(1280, 1440);
        xclient on(own.display());
        delay_proxy slow(own.display(), milliseconds(GetParam()));
        on.move_root(1279, 1439);
        on.sync();
        launch options = game_on(slow.display());
        options.gdk_scale = std::to_string(factor);
        child_process g(options);
        const Window win =
            on.wait_window(window_width * factor, window_height * factor, milliseconds(60000));
        ASSERT_NE(win, 0u) << "the game gave up on the slow display";
        on.move(win, inside_x * factor, inside_y * factor);
        on.click(win, cell_x(3) * factor, cell_y(3) * factor);
        rows board = empty_board();
        board[3][3] = 'X';
        EXPECT_TRUE(on.wait_for(win, scaled(frame(board, "Player 2's turn"), factor),
                                tag() + "-mark-" + std::to_string(factor), milliseconds(20000)));
        on.tap(XK_Escape);
        EXPECT_EQ(g.wait_exit(milliseconds(20000)), 0);
        EXPECT_EQ(g.output(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, SlowDisplay, ::testing::Values(0, 25, 60, 200),
                         [](const auto& info) { return std::to_string(info.param) + "_ms"; });

// Closed standard descriptors are opened on /dev/null first, so the X connection can never
// take their place (and no restore of a saved descriptor can overwrite it).
struct ClosedDescriptors : ::testing::TestWithParam<std::vector<int>> {};

TEST_P(ClosedDescriptors, game_plays_normally) {
    launch options = game_on(server().display());
    options.closed = GetParam();
    x().move_root(1020, 760);
    x().sync();
    child_process g(options);
    plays_one_game(x(), g);
}

// While the game runs, each descriptor its parent closed is /dev/null, not a file or socket
// the kit or its libraries opened later.
TEST_P(ClosedDescriptors, each_is_dev_null_while_the_game_runs) {
    launch options = game_on(server().display());
    options.closed = GetParam();
    child_process g(options);
    const Window win = x().wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(g.wait_idle());
    for (int fd : GetParam()) {
        const std::string link = "/proc/" + std::to_string(g.pid()) + "/fd/" + std::to_string(fd);
        char target[256] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, n > 0 ? std::size_t(n) : 0), "/dev/null") << link;
    }
    x().close(win);
    EXPECT_EQ(g.wait_exit(), 0);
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

// SIGTERM is noticed between two events: with a long burst of input still queued the game
// ends at once with status 0, dropping the rest, instead of playing the burst out first.
// The burst is sent while the game is stopped, so that it arrives all at once.
TEST_F(Game, terminate_signal_ends_the_game_whatever_input_is_queued) {
    begin();
    auto marks = [this] {
        const picture p = x().grab(w);
        int n = 0;
        for (int r = 0; r < board_rows && p.width == window_width; ++r) {
            for (int c = 0; c < board_columns; ++c) {
                n += p.at(cell_x(c), cell_y(r)) != black;
            }
        }
        return n;
    };
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(x().display(), w, DefaultRootWindow(x().display()), 0, 0, &left, &top,
                          &child);
    kill(game->pid(), SIGSTOP);
    // A click on every cell but the last, each after 500 movements: some hundred thousand
    // events, seconds of play.
    const int clicks = board_cells - 1;
    for (int i = 0; i < clicks; ++i) {
        for (int k = 0; k < 500; ++k) {
            x().move_root(left + cell_x(i % board_columns) + k % 2,
                          top + cell_y(i / board_columns));
        }
        x().button(1, true);
        x().button(1, false);
    }
    x().sync();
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
    while (!x().window_gone(w) && clock_type::now() - signalled < milliseconds(10000)) {
        last = std::max(last, marks());
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    std::printf("ended %.3f s after SIGTERM, %d marks at the signal, %d at the end\n", seconds,
                at_signal, last);
    EXPECT_EQ(game->wait_exit(), 0);
    // Playing the burst out takes the game five seconds and more.
    EXPECT_LT(seconds, 3.0);
    EXPECT_LT(last, clicks) << "the burst was played out";
    w = 0;
}

// Under a memory limit libXi prints a line for every event of the X input extension it
// has no memory to convert. The game takes its pointer and keys from the core protocol,
// as classic SDL 1.2 gives them: once its window is open no such event reaches it, however
// much the pointer moves.
TEST(OutOfMemory, no_input_extension_event_reaches_the_game_to_print_about) {
    delay_proxy link(server().display(), milliseconds(0));
    x().move_root(1020, 760);
    x().sync();
    child_process g(game_on(link.display()));
    const Window win = x().wait_window(window_width, window_height);
    ASSERT_NE(win, 0u) << "no " << window_width << " x " << window_height << " window appeared";
    rows board = empty_board();
    ASSERT_TRUE(moves_until_shown(x(), win, inside_x, inside_y, frame(board, "Player 1's turn"),
                                  tag() + "-board"));
    ASSERT_TRUE(g.wait_idle());
    const long before = link.counts().generic_events;
    for (int k = 0; k < 500; ++k) {
        x().move(win, inside_x + k % 7, inside_y + k % 5);
    }
    x().click(win, cell_x(3), cell_y(3));
    board[3][3] = 'X';
    ASSERT_TRUE(x().wait_for(win, frame(board, "Player 2's turn"), tag() + "-mark"));
    ASSERT_TRUE(g.wait_idle());
    EXPECT_EQ(link.counts().generic_events - before, 0);
    x().move(win, below_x, below_y);
    x().tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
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
        x().move_root(1020, 760);
        x().sync();
        launch options = game_on(server().display());
        options.address_space_kib = kib;
        child_process g(options);
        const Window win = x().wait_window(window_width, window_height, milliseconds(3000));
        if (win == 0) {
            const int status = g.wait_exit();
            // sdl12-compat loads SDL2 from its own initialiser, and reports a failure
            // there itself just as the loader does.
            const bool loader_failed =
                (status == 127 &&
                 g.output().find("error while loading shared libraries") != std::string::npos) ||
                g.output().find("Failed loading SDL2 library") != std::string::npos;
            if (run == 0 && loader_failed) {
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
            x().move(win, inside_x + k % 7, inside_y);
        }
        x().sync();
        if (g.ended_within(milliseconds(1500))) {
            std::printf("%ld KiB: ended under the burst\n", kib);
            EXPECT_EQ(g.wait_exit(), 1) << "ended by itself under the burst";
            EXPECT_EQ(g.output(), "");
            continue;
        }
        std::printf("%ld KiB: played on\n", kib);
        x().move(win, inside_x, inside_y);
        x().tap(XK_Escape);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
    EXPECT_GE(run, 5) << "the loader failed under nearly every limit";
}

} // namespace
