// The game's life as a process: its one window, displays missing, silent, slow, protected
// by a cookie or going away, signals in every phase, many starts at once, its window
// destroyed, closed standard descriptors and running out of memory.
#include "suite.hpp"

#include <X11/Xauth.h>
#include <X11/Xproto.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

// SIGINT and SIGTERM end the game within a second at any time, as the README promises;
// the tests allow three times that, for a loaded machine.
constexpr double signal_end_seconds = 3.0;

// A display has five seconds to answer, as the README says; a game facing one that does
// not answer ends within three times that, however loaded the machine is.
constexpr milliseconds unanswered_display_end(15000);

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

// Without a reachable display the game ends by itself with status 1 and says nothing.
// Where a server accepts and never answers, it has the five seconds the README gives a
// display to answer, and ends within unanswered_display_end.
// Where nothing listens Xlib fails at once, with no bound of its own to hold it to: the
// display check's tests see that nothing there is waited for.
struct NoDisplay : ::testing::Test {
    void expect_silent_failure(child_process& g, milliseconds within = unanswered_display_end) {
        EXPECT_EQ(g.wait_exit(within), 1) << "-1: still running when the time was up";
        EXPECT_EQ(g.output(), "");
    }
};

TEST_F(NoDisplay, without_display_variable) {
    child_process g(launch{}); // no DISPLAY at all
    expect_silent_failure(g);
}

TEST_F(NoDisplay, display_where_no_server_listens) {
    const free_display nobody(900 + getpid() % 90);
    child_process g(game_on(nobody.name()));
    expect_silent_failure(g);
}

// SDL_VIDEODRIVER as users of Wayland desktops export it for their SDL2 and SDL3 programs:
// where it names no driver the kit runs on, or lists one only after others, the game plays
// on the X display DISPLAY names (Xwayland, on such a desktop), on every stack, and drivers
// it runs on stay as named. WAYLAND_DISPLAY names a socket as on such a desktop, where no
// compositor listens.
TEST(UserVideoDriver, the_game_plays_on_x_where_it_cannot_run_on_the_driver_named) {
    for (const char* setting : {"wayland", "WAYLAND", "wayland,x11", "kmsdrm,wayland", "offscreen",
                                "x11,wayland", "X11", ",x11"}) {
        SCOPED_TRACE(setting);
        x().move_root(1020, 760);
        x().sync();
        launch how = game_on(server().display());
        how.env = {std::string("SDL_VIDEODRIVER=") + setting, "WAYLAND_DISPLAY=wayland-gomoku"};
        child_process g(how);
        plays_one_game(x(), g);
    }
}

// With no X display to fall back on, a driver the kit cannot run on ends the game as no
// display does.
TEST_F(NoDisplay, and_a_driver_the_kit_cannot_run_on) {
    for (const char* setting : {"wayland", "wayland,kmsdrm"}) {
        SCOPED_TRACE(setting);
        launch how; // no DISPLAY at all
        how.env = {std::string("SDL_VIDEODRIVER=") + setting, "WAYLAND_DISPLAY=wayland-gomoku"};
        child_process g(how);
        expect_silent_failure(g);
    }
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
        expect_silent_failure(*games[i]);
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
// of the display's address reaches it and wherever it stops. All are started at once. (The
// path of a socket file as the address reaches a server with libxcb 1.16 and later; an
// older one refuses it, and the game ends at once.)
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
    const fake at_path(fake::own_path, "");
    const fake hundred_bytes_at_path(fake::own_path,
                                     bytes({1, 0, 11, 0, 0, 0, 0xff, 0}) + std::string(92, '\0'));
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
        {"the path of a socket file", game_on(at_path.display())},
        {"unix: and the path of a socket file", game_on("unix:" + at_path.display())},
        {"100 bytes on the path of a socket file, screen 1",
         game_on(hundred_bytes_at_path.display() + ".1")},
    };
    cases[8].how.env = {"SDL_VIDEODRIVER=X11"};
    std::vector<std::unique_ptr<child_process>> games;
    const auto began = clock_type::now();
    for (const silent_case& c : cases) {
        games.push_back(std::make_unique<child_process>(c.how));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto left = unanswered_display_end -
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
        EXPECT_EQ(g.wait_exit(milliseconds(10000)), 0);
        const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
        std::printf("during %s: ended %.3f s after the signal\n", c.name, seconds);
        EXPECT_LT(seconds, signal_end_seconds);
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
// the game's end nor a signal: SIGTERM ends it within a second with status 0. The signal
// counts as closing the window, and the end that follows, waiting on a server that no
// longer answers, is cut short after the half second the README gives it. How long past
// that half second it takes is the scheduler's on a loaded machine, so a timed test cannot
// tell a longer bound from a slow machine: the figure is printed, not asserted.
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
    const int status = g.wait_exit(milliseconds(10000));
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    kill(own.pid(), SIGCONT);
    std::printf("ended %.3f s after SIGTERM on a stopped server\n", seconds);
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, signal_end_seconds);
    EXPECT_EQ(g.output(), "");
}

// A link that stops in the middle of an event (a GenericEvent whose length promises 4,000
// bytes, of which only some come) leaves the game waiting for the rest, and the Escape
// pressed meanwhile never arrives: SIGTERM and SIGINT still end it within a second, with
// status 0 and nothing printed, wherever it waits. It waits in the kit's own wait where the
// link stops while the game is idle, and inside SDL and Xlib where it stops just as the
// game asks the server something: here, as it shows the window's picture again after the
// window was covered. How long it took is printed, not asserted beyond the bound.
struct stalled_case {
    const char* name;
    int at_request; // 0: at once
    int signal;
};

void PrintTo(const stalled_case& c, std::ostream* os) {
    *os << c.name;
}

struct StalledLink : ::testing::TestWithParam<stalled_case> {};

TEST_P(StalledLink, quit_signals_end_the_game_waiting_for_the_rest_of_an_event) {
    const stalled_case c = GetParam();
    delay_proxy link(server().display(), milliseconds(0));
    x().move_root(1020, 760);
    x().sync();
    child_process g(game_on(link.display()));
    const Window win = x().wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(g.wait_idle());
    link.stall_mid_event(c.at_request);
    if (c.at_request != 0) {
        const Window cover = x().cover(x().placement(win), rgb{0, 0, 0});
        x().sync();
        XDestroyWindow(x().display(), cover);
        x().sync();
    }
    for (int i = 0; i < 2500 && link.counts().stalled == 0; ++i) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_GT(link.counts().stalled, 0) << "the link did not stop";
    x().move(win, below_x, below_y);
    x().tap(XK_Escape);
    x().sync();
    ASSERT_TRUE(g.wait_asleep());
    // More of the event, which wakes the game and has it go into SDL and Xlib for it.
    link.stall_mid_event();
    ASSERT_TRUE(g.wait_asleep());
    ASSERT_FALSE(g.ended_within(milliseconds(0))) << "the Escape arrived after all";
    const auto signalled = clock_type::now();
    kill(g.pid(), c.signal);
    const int status = g.wait_exit(milliseconds(10000));
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    std::printf("ended %.3f s after the signal, stopped in the middle of an event\n", seconds);
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, signal_end_seconds);
    EXPECT_EQ(g.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StalledLink,
    ::testing::Values(stalled_case{"terminate_while_idle", 0, SIGTERM},
                      stalled_case{"interrupt_while_idle", 0, SIGINT},
                      stalled_case{"terminate_while_asking", X_GetInputFocus, SIGTERM},
                      stalled_case{"interrupt_while_asking", X_GetInputFocus, SIGINT}),
    [](const ::testing::TestParamInfo<stalled_case>& i) { return std::string(i.param.name); });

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
    const int status = g.wait_exit(milliseconds(10000));
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    kill(own.pid(), SIGCONT);
    std::printf("ended %.3f s after SIGTERM while presenting to a stopped server\n", seconds);
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, signal_end_seconds);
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

// Over `ssh -X` and `-Y` the server can refuse shared memory to the game: it answers
// MIT-SHM's attach, and every later request of that extension, with BadRequest, as it does
// for a client it does not take for local. The game still plays, drawing its frames
// through the connection itself.
TEST(RemoteDisplay, plays_where_the_server_refuses_shared_memory) {
    int shm = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(x().display(), "MIT-SHM", &shm, &event, &error));
    delay_proxy forwarded(server().display(), milliseconds(0), 0, milliseconds(0), shm);
    x().move_root(1020, 760);
    x().sync();
    child_process g(game_on(forwarded.display()));
    plays_one_game(x(), g);
}

// A program of the kit that opened its window and ends without ever reading input has
// started: the display lost while it ends (the link breaks as its window is destroyed)
// ends it silently with 0, as it ends any program whose window was open.
TEST(LostDisplay, while_a_program_that_never_read_input_ends_ends_it_with_0) {
    delay_proxy breaking(server().display(), milliseconds(0), X_DestroyWindow);
    launch probe_on = game_on(breaking.display());
    probe_on.program = KIT_PROBE;
    probe_on.args = {"--no-input"};
    child_process probe(probe_on);
    EXPECT_EQ(probe.wait_exit(), 0);
    EXPECT_EQ(probe.output(), "");
}

// Another client destroying the game's window closes it: the game ends by itself with 0,
// with no further input, and prints nothing, neither then nor as it shuts down.
TEST_F(Game, window_destroyed_by_another_client_ends_the_game) {
    begin();
    XDestroyWindow(x().display(), w);
    x().sync();
    EXPECT_EQ(game->wait_exit(), 0);
    w = 0;
}

// What is still held down, or still on its way, when Escape ends the game. SDL lets go of
// every key and button it holds as pressed while it stops, after the game has ended, and
// the input sent after Escape is still arriving then.
struct end_case {
    const char* name;
    bool escape_held; // Escape is let go only once the game has ended
    bool button_held; // the left button, pressed on a cell, is let go only then
    int movements;    // pointer movements sent just before Escape, and as many after it
};

void PrintTo(const end_case& c, std::ostream* os) {
    *os << c.name;
}

const end_case end_cases[] = {
    {"escape_held", true, false, 0},
    {"left_button_held_through_escape", false, true, 0},
    {"escape_amid_a_burst_of_movements", false, false, 2000},
};

// The game ends with status 0 and prints nothing, whatever is held or queued as it ends.
struct GameEnd : Game, ::testing::WithParamInterface<end_case> {
    virtual void show_board() { begin(); }
    // Sends the case's input around Escape and gives the game's exit status. The keys and
    // buttons held are let go once the game has ended, or has been given up on.
    void end_by_escape(milliseconds deadline, int& status) {
        const end_case& c = GetParam();
        show_board();
        if (HasFatalFailure()) {
            return;
        }
        on().move(w, cell_x(3), cell_y(3));
        if (c.button_held) {
            on().button(1, true);
        }
        auto burst = [&] {
            for (int k = 0; k < c.movements; ++k) {
                on().move(w, inside_x + k % 7, inside_y + k % 5);
            }
        };
        burst();
        on().key(XK_Escape, true);
        if (!c.escape_held) {
            on().key(XK_Escape, false);
        }
        burst();
        on().sync();
        status = game->wait_exit(deadline);
        if (c.escape_held) {
            on().key(XK_Escape, false);
        }
        if (c.button_held) {
            on().button(1, false);
        }
        on().sync();
        w = 0;
    }
};

TEST_P(GameEnd, ends_with_0_and_no_output_whatever_is_held_or_queued) {
    int status = -1;
    end_by_escape(milliseconds(5000), status);
    EXPECT_EQ(status, 0);
}

// The same ends with the game under valgrind's memcheck, which sees memory used after it
// was freed whether or not that breaks the process: valgrind's status 3 says it found
// such an error, and its log says which. This suite runs from its own CTest entry, which
// names valgrind in E2E_VALGRIND; the entries of the other cases leave it out.
struct GameEndMemcheck : GameEnd {
    std::string log;
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "valgrind cannot run a program built with the address sanitizer";
#endif
        const char* valgrind = std::getenv("E2E_VALGRIND");
        if (valgrind == nullptr || *valgrind == '\0') {
            GTEST_SKIP() << "E2E_VALGRIND names no valgrind";
        }
        log = artefact_dir() + "/" + tag() + "-valgrind.log";
        on().move_root(1020, 760);
        on().sync();
        launch run = game_on(display);
        run.program = valgrind;
        run.args = {"--tool=memcheck", "--error-exitcode=3", "--errors-for-leak-kinds=none",
                    "--log-file=" + log, gomoku_binary()};
        game = std::make_unique<child_process>(run);
        w = on().wait_window(window_width, window_height, slow_start);
        ASSERT_NE(w, 0u) << "no " << window_width << " x " << window_height << " window appeared";
    }
    // Valgrind's own pipe, which holds a byte whenever the game sleeps, hides from the test
    // when the game waits for input: the pointer moves until the board shows instead.
    void show_board() override {
        const picture fresh = frame(board, "Player 1's turn");
        const auto began = clock_type::now();
        for (int i = 0; !(on().grab(w) == fresh) && clock_type::now() - began < slow_start; ++i) {
            on().move(w, inside_x + i % 2, inside_y);
            std::this_thread::sleep_for(milliseconds(50));
        }
        ASSERT_TRUE(shows(fresh));
    }
    // The game under valgrind starts within seconds, and a loaded machine may take many more.
    static constexpr milliseconds slow_start{120000};
    std::string log_text() const {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_P(GameEndMemcheck, ends_with_0_and_no_memory_error_whatever_is_held_or_queued) {
    int status = -1;
    end_by_escape(milliseconds(60000), status);
    EXPECT_EQ(status, 0) << log_text();
}

INSTANTIATE_TEST_SUITE_P(E2E, GameEnd, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(E2E, GameEndMemcheck, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One entry of a cookie file, as xauth or ssh would write it: `family` and `address` name
// the host, `number` the display.
std::string cookie_entry(unsigned short family, const std::string& address,
                         const std::string& number, const std::string& cookie) {
    char* bytes = nullptr;
    std::size_t size = 0;
    FILE* f = open_memstream(&bytes, &size);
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
    const bool written = f != nullptr && XauWriteAuth(f, &entry) == 1;
    if (f != nullptr) {
        std::fclose(f);
    }
    std::string out = written ? std::string(bytes, size) : std::string();
    std::free(bytes);
    return out;
}

// Writes a cookie file for one display.
void write_cookie(const std::string& path, unsigned short family, const std::string& address,
                  const std::string& number, const std::string& cookie) {
    const std::string entry = cookie_entry(family, address, number, cookie);
    ASSERT_FALSE(entry.empty());
    std::ofstream out(path, std::ios::binary);
    out << entry;
    ASSERT_TRUE(out.good()) << path;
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

// Writes the chunks `next` gives into a FIFO opened for reading and writing (so that it has
// a writer before any reader comes), then closes it, from a thread of its own. It gives up
// once destroyed: the reader may be gone, and its own reading end keeps a full pipe full.
class fifo_feeder {
  public:
    fifo_feeder(const std::string& path, std::function<bool(std::string&)> next)
        : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
          thread_([this, next] { feed(next); }) {}
    ~fifo_feeder() {
        stop_ = true;
        thread_.join();
    }
    bool opened() const { return fd_ >= 0; }

  private:
    void feed(const std::function<bool(std::string&)>& next) {
        std::string chunk;
        while (fd_ >= 0 && !stop_ && next(chunk)) {
            for (std::size_t sent = 0; sent < chunk.size() && !stop_;) {
                const ssize_t n = ::write(fd_, chunk.data() + sent, chunk.size() - sent);
                if (n > 0) {
                    sent += std::size_t(n);
                } else {
                    pollfd p{fd_, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                }
            }
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    const int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The credentials file is read once, never waiting for a writer, and within the five
// seconds a display has to answer, here from a FIFO: with nobody writing it the file counts
// as empty and the game plays; a writer that never writes ends the game with status 1 and
// no output; a writer that sends 200 MB of entries for other displays and the display's own
// cookie last, then closes, starts the game on a server that demands that cookie, which a
// second reading of the file (by any connection of SDL's) would wait for in vain. The game
// keeps only the entries that serve its display as they stream past: it may write no file
// of more than a few megabytes meanwhile. Only the reading of the file is held to the five
// seconds; the start after it takes seconds of its own under the sanitizers, many more on a
// loaded machine, and is waited for ten times as long as a display that never answers may
// take to end the game. Should a loaded machine hold the writer back until the deadline is
// near, ending with status 1 is then the rule too.
TEST(CredentialsFifo, is_read_once_and_never_waited_for_past_the_deadline) {
    char made[] = "/tmp/gomoku-xauth-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made, fifo = dir + "/xauthority", own_cookie = dir + "/cookie";
    const std::string cookie = "fedcba9876543210";
    // The test's own connections bring the cookie from a file of their own.
    struct own_credentials {
        const std::string& dir;
        ~own_credentials() {
            unsetenv("XAUTHORITY");
            std::filesystem::remove_all(dir);
        }
    } restored{dir};
    write_cookie(own_cookie, FamilyWild, "", "", cookie);
    setenv("XAUTHORITY", own_cookie.c_str(), 1);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    enum writer_kind { nobody, never_writes, sends_200_mb };
    const struct fifo_case {
        const char* name;
        writer_kind writer;
    } cases[] = {
        {"nobody writes it", nobody},
        {"its writer never writes", never_writes},
        {"200 MB written once", sends_200_mb},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        xvfb_options options;
        if (c.writer == sends_200_mb) {
            options.auth_file = own_cookie;
        }
        xvfb own(options);
        xclient on(own.display());
        const std::string number = own.display().substr(1);
        std::string others;
        for (int i = 1; i <= 1000; ++i) {
            others += cookie_entry(FamilyLocal, host, std::to_string(std::stoi(number) + i),
                                   "0123456789abcdef");
        }
        std::size_t left = std::size_t(200) << 20;
        bool own_sent = false;
        // When the writer closed the FIFO, on the steady clock; 0 while it writes.
        std::atomic<clock_type::rep> closed_at{0};
        std::unique_ptr<fifo_feeder> feeder;
        const int held = c.writer == never_writes ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (c.writer == sends_200_mb) {
            feeder = std::make_unique<fifo_feeder>(fifo, [&](std::string& chunk) {
                if (left >= others.size()) {
                    chunk = others;
                    left -= others.size();
                } else if (!own_sent) {
                    chunk = cookie_entry(FamilyLocal, host, number, cookie);
                    own_sent = true;
                } else {
                    closed_at = clock_type::now().time_since_epoch().count();
                    return false;
                }
                return true;
            });
            ASSERT_TRUE(feeder->opened());
        }
        on.move_root(1020, 760);
        on.sync();
        launch how = game_on(own.display());
        how.env = {"XAUTHORITY=" + fifo};
        how.file_size_kib = 4096;
        const auto started = clock_type::now();
        child_process g(how);
        if (c.writer == never_writes) {
            ASSERT_GE(held, 0);
            EXPECT_EQ(g.wait_exit(milliseconds(15000)), 1);
            EXPECT_EQ(g.output(), "");
            ::close(held);
        } else {
            const Window win = window_unless_ended(on, g, unanswered_display_end * 10);
            const clock_type::duration writing =
                closed_at == 0 ? clock_type::now() - started
                               : clock_type::time_point(clock_type::duration(closed_at)) - started;
            if (c.writer == sends_200_mb) {
                std::printf("the writer took %ld ms from the game's start\n",
                            long(std::chrono::duration_cast<milliseconds>(writing).count()));
            }
            const bool ended = win == 0 && g.ended_within(milliseconds(0));
            if (ended && c.writer == sends_200_mb && writing > milliseconds(4000)) {
                EXPECT_EQ(g.wait_exit(), 1) << "ended while the writer was late";
                EXPECT_EQ(g.output(), "");
            } else {
                ASSERT_NE(win, 0u) << "no window; the game "
                                   << (ended ? "ended with " + std::to_string(g.wait_exit())
                                             : std::string("still runs"));
                plays_one_game(on, g, milliseconds(20000));
            }
        }
        feeder.reset();
        unlink(fifo.c_str());
    }
}

// A credentials file without end, such as a device that never runs dry, is a display that
// does not answer: the game ends with status 1 and no output within the five seconds
// (three times that allowed), having kept nothing of the file meanwhile: it may write no
// file of more than a few megabytes.
TEST(CredentialsFile, without_end_is_a_display_that_does_not_answer) {
    for (const char* endless : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(endless);
        launch how = game_on(server().display());
        how.env = {std::string("XAUTHORITY=") + endless};
        how.file_size_kib = 4096;
        child_process g(how);
        EXPECT_EQ(g.wait_exit(milliseconds(15000)), 1);
        EXPECT_EQ(g.output(), "");
    }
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

// A display that takes seconds to take the game on, answering the connection set-up
// within the five seconds it has, starts the game, which then plays.
TEST(LateSetUpAnswer, within_five_seconds_starts_the_game) {
    for (const int ms : {2000, 3500}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        delay_proxy late(server().display(), milliseconds(0), 0, milliseconds(ms));
        x().move_root(1020, 760);
        x().sync();
        child_process g(game_on(late.display()));
        plays_one_game(x(), g, milliseconds(ms + 10000));
    }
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

// Each round trip of the start costs a player one reply's delay over a remote link. The
// kit's own questions (the display check's set-up, the monitors and the pointer where the
// window's place or factor depends on them, the desktop's own factor where GDK_SCALE is
// not set, the atoms and extensions it uses later) all go on the check's connection, in
// one round trip with the set-up and one more for the monitors and the desktop's settings
// owner and resources, and that connection is closed once the window shows. Every other
// connection is SDL's: classic SDL 1.2 opens and closes one first, only to see whether X
// answers. (A desktop's settings manager costs one more, see desktop_scale_test.cpp.)
TEST(StartRoundTrips, the_kit_asks_in_at_most_two_round_trips_on_one_connection_of_its_own) {
    struct start_case {
        const char* name;
        std::string gdk_scale;
    } cases[] = {
        {"factor 1 from the desktop", ""}, {"factor 1 asked", "1"}, {"factor 2 asked", "2"}};
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        xvfb own(1280, 1600);
        xclient on(own.display());
        // Answers that reach the proxy within its delay of each other belong to one round
        // trip, however the server split them.
        delay_proxy link(own.display(), milliseconds(25));
        launch options = game_on(link.display());
        options.gdk_scale = c.gdk_scale;
        child_process g(options);
        const int factor = c.gdk_scale == "2" ? 2 : 1;
        ASSERT_NE(
            on.wait_window(window_width * factor, window_height * factor, milliseconds(30000)), 0u);
        ASSERT_TRUE(g.wait_idle(milliseconds(30000)));
        const proxy_counts seen = link.counts();
        const bool classic = !g.over_sdl2();
        // The check's set-up with its questions, and the monitors where they count.
        const bool asks_monitors = !classic || factor > 1 || c.gdk_scale.empty();
        EXPECT_EQ(seen.round_trips_of[0], asks_monitors ? 2 : 1);
        EXPECT_TRUE(seen.closed[0]) << "the check's connection outlived the window's opening";
        int closed_by_sdl = 0;
        for (long i = 1; i < seen.connections && i < proxy_counts::most_connections; ++i) {
            closed_by_sdl += seen.closed[i];
        }
        EXPECT_EQ(closed_by_sdl, classic ? 1 : 0) << "a connection opened and closed again";
        std::printf("%s: %ld round trips until the window showed, %ld connections\n", c.name,
                    seen.round_trips.load(), seen.connections.load());
        kill(g.pid(), SIGTERM);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
}

// Over a remote link each round trip costs the player a reply's delay, and the game is
// still opening its window for seconds after the window shows: a click then is answered
// only once the rest of the start is done. From the window showing to the first click's
// mark, the round trips are the fewest SDL's start allows: no keymap notice of the pointer
// coming in or of the focus is answered, the kit's one question about the window's
// selection waits for no answer of its own, and the window, black already, is not
// presented black again. The click comes at once, or after as many round trips as 1.5 s
// are over a link of 200 ms; on classic SDL 1.2 the window is ready when it shows.
TEST(FirstInputRoundTrips, a_click_while_the_window_opens_is_answered_within_the_fewest) {
    struct moment {
        const char* name;
        long round_trips_after_showing;
    } moments[] = {{"at once", 0}, {"7 round trips later", 7}};
    for (const moment& m : moments) {
        SCOPED_TRACE(m.name);
        xvfb own(1280, 1440);
        xclient on(own.display());
        delay_proxy link(own.display(), milliseconds(25));
        on.move_root(1279, 1439);
        on.sync();
        child_process g(game_on(link.display()));
        const Window win = on.wait_window(window_width, window_height, milliseconds(30000));
        ASSERT_NE(win, 0u);
        const long shown = link.counts().round_trips;
        for (int i = 0; i < 3000 && link.counts().round_trips < shown + m.round_trips_after_showing;
             ++i) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        on.move(win, 300, 300);
        on.click(win, cell_x(3), cell_y(3));
        rows board = empty_board();
        board[3][3] = 'X';
        ASSERT_TRUE(on.wait_for(win, frame(board, "Player 2's turn"), tag() + "-mark",
                                milliseconds(30000)));
        const long until_answered = link.counts().round_trips - shown;
        std::printf("%s: %ld round trips from the window showing to the mark\n", m.name,
                    until_answered);
        // sdl12-compat over SDL2: the rest of SDL's start is 12 round trips, the pointer's
        // coming in 2 and the board and the mark 1 each. Classic SDL 1.2 asks 12 in all.
        // SDL3, beneath sdl2-compat, waits for the server after each ungrab and each change
        // of the window's state, and reads the keyboard's map again: 22 (27 and 30 before
        // the kit settled the input on showing).
        const long fewest = g.maps("/libSDL3.so") ? 22 : g.over_sdl2() ? 16 : 12;
        EXPECT_LE(until_answered, fewest);
        on.tap(XK_Escape);
        EXPECT_EQ(g.wait_exit(milliseconds(20000)), 0);
        EXPECT_EQ(g.output(), "");
    }
}

// Over a link of 200 ms, the game is still setting its video mode for seconds after the
// window shows: a movement over the board 1.5 s after the window showed, and 0.3 s later a
// press on a middle cell, mark that cell, as they do at once on a local display. The time
// from the press to its mark is printed and recorded. A slow case: the start alone takes
// 10 to 30 s over such a link.
TEST(SlowLinkFirstInput, a_press_seconds_after_the_window_shows_marks_its_cell) {
    xvfb own(1280, 1440);
    xclient on(own.display());
    delay_proxy slow(own.display(), milliseconds(200));
    on.move_root(1279, 1439);
    on.sync();
    child_process g(game_on(slow.display()));
    const Window win = on.wait_window(window_width, window_height, milliseconds(120000));
    ASSERT_NE(win, 0u) << "the game gave up on the slow display";
    std::this_thread::sleep_for(milliseconds(1500));
    on.move(win, inside_x, inside_y);
    std::this_thread::sleep_for(milliseconds(300));
    on.click(win, cell_x(10), cell_y(10));
    const auto pressed = clock_type::now();
    rows board = empty_board();
    cell_at(board, 10, 10) = 'X';
    ASSERT_TRUE(
        on.wait_for(win, frame(board, "Player 2's turn"), tag() + "-mark", milliseconds(60000)));
    const double seconds = std::chrono::duration<double>(clock_type::now() - pressed).count();
    std::printf("the mark %.2f s after the press\n", seconds);
    RecordProperty("press_to_mark_ms", int(seconds * 1000));
    on.tap(XK_Escape);
    EXPECT_EQ(g.wait_exit(milliseconds(20000)), 0);
    EXPECT_EQ(g.output(), "");
}

// A movement and a click sent the moment the window is viewable count, in every one of
// many fresh games: the board shows and the cell is marked. With the pointer outside the
// window as it maps, and with the pointer already where the window appears. Classic SDL
// 1.2 discards its event queue after the window is mapped, while it sets the window's
// shared memory up: without the kit putting that input back, the movement, the press or
// both were gone in about one game of three.
TEST(FirstMoments, input_sent_as_the_window_becomes_viewable_counts_every_time) {
    const struct {
        const char* name;
        int pointer_x, pointer_y;
    } pointers[] = {{"pointer outside", 1279, 1439}, {"pointer over the window", 640, 720}};
    for (const auto& p : pointers) {
        int counted = 0, games = 0;
        for (; games < 25; ++games) {
            xvfb own(1280, 1440);
            xclient on(own.display());
            on.move_root(p.pointer_x, p.pointer_y);
            on.sync();
            child_process g(game_on(own.display()));
            const Window win = on.wait_window(window_width, window_height, milliseconds(20000));
            ASSERT_NE(win, 0u) << p.name;
            on.move(win, inside_x, inside_y);
            on.click(win, cell_x(3), cell_y(3));
            rows board = empty_board();
            cell_at(board, 3, 3) = 'X';
            counted += bool(on.wait_for(win, frame(board, "Player 2's turn"),
                                        tag() + "-" + std::to_string(games), milliseconds(10000)));
            on.tap(XK_Escape);
            EXPECT_EQ(g.wait_exit(milliseconds(20000)), 0) << p.name;
            EXPECT_EQ(g.output(), "") << p.name;
        }
        EXPECT_EQ(counted, games) << p.name << ": input lost in " << games - counted << " games";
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
// ends with status 0, dropping the rest, instead of playing the burst out first. The burst
// is sent while the game is stopped, so that it arrives all at once. What was played is
// counted in marks, not seconds: on a loaded machine the burst plays slowly, and so does
// the game's end.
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
    while (!x().window_gone(w) && clock_type::now() - signalled < milliseconds(60000)) {
        last = std::max(last, marks());
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - signalled).count();
    std::printf("ended %.3f s after SIGTERM, %d marks at the signal, %d at the end\n", seconds,
                at_signal, last);
    EXPECT_EQ(game->wait_exit(), 0);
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

// A game with `preloaded` in it, which makes the layers beneath give up the way it has them
// do once SIGUSR1 arrives while the game plays (moving the pointer makes them read): it
// ends with status 1 and prints nothing.
void ends_with_1_silently_when_the_layers_give_up(const char* preloaded) {
    launch how = game_on(server().display());
    how.env = {std::string("LD_PRELOAD=") + preloaded};
    x().move_root(1020, 760);
    x().sync();
    child_process g(how);
    const Window win = x().wait_window(window_width, window_height);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(
        moves_until_shown(x(), win, 300, 300, frame(empty_board(), "Player 1's turn"), tag()));
    ASSERT_TRUE(g.wait_idle());
    kill(g.pid(), SIGUSR1);
    for (int k = 0; k < 20 && !g.ended_within(milliseconds(50)); ++k) {
        x().move(win, 300 + k % 7, 300);
    }
    EXPECT_EQ(g.wait_exit(), 1);
    EXPECT_EQ(g.output(), "");
}

// libxcb closing the connection because memory ran out while it read an event is memory
// running out, not a display lost: status 1, with nothing printed.
TEST(OutOfMemory, libxcb_closing_for_want_of_memory_ends_with_status_1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator would meet allocations it did not make";
#endif
    ends_with_1_silently_when_the_layers_give_up(XCB_OUT_OF_MEMORY);
}

// Where the game's main thread waits, for a failure: its system call and arguments as the
// kernel shows them, and the kit's own wait told apart (see child_process::idle).
std::string where_it_waits(const child_process& g) {
    std::ifstream syscall("/proc/" + std::to_string(g.pid()) + "/syscall");
    std::string call;
    std::getline(syscall, call);
    return "its main thread in system call " + call + (g.idle() ? ", idle" : ", not idle");
}

// An event numbered ahead of every request the game sent, from a broken server or link,
// makes libX11 print why and abort while SDL reads events (here as the preloaded library
// has it): the game ends with status 1 and prints nothing.
TEST(BrokenServer, an_event_numbered_ahead_of_the_requests_ends_with_status_1_silently) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the kit leaves the sanitizer's reports and crashes to the sanitizer";
#endif
    ends_with_1_silently_when_the_layers_give_up(XCB_SEQUENCE_AHEAD);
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
        const Window win = window_unless_ended(x(), g, milliseconds(60000));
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
        // Either the game handles the whole burst and sleeps again, or it ends under it;
        // however long the burst takes on a loaded machine. A game still handling it has
        // not played on yet: Escape would wait behind the rest of the burst.
        bool idle = false;
        for (int k = 0; k < 5 && !idle && !g.ended_within(milliseconds(0)); ++k) {
            idle = g.wait_idle(milliseconds(60000));
        }
        if (!idle && g.ended_within(milliseconds(0))) {
            std::printf("%ld KiB: ended under the burst\n", kib);
            EXPECT_EQ(g.wait_exit(), 1) << "ended by itself under the burst";
            EXPECT_EQ(g.output(), "");
            continue;
        }
        ASSERT_TRUE(idle) << "neither idle nor ended five minutes after the burst, "
                          << where_it_waits(g);
        std::printf("%ld KiB: played on\n", kib);
        x().move(win, inside_x, inside_y);
        x().tap(XK_Escape);
        x().sync();
        EXPECT_TRUE(g.ended_within(milliseconds(20000)))
            << "Escape unanswered by a game that played on, " << where_it_waits(g);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
    EXPECT_GE(run, 5) << "the loader failed under nearly every limit";
}

} // namespace
