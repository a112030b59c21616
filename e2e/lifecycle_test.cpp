// The game's life as a process: displays missing, silent, slow or going away, signals,
// closed standard descriptors and running out of memory.
#include "suite.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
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

TEST(LostDisplay, game_ends_silently_when_its_x_server_goes_away) {
    auto own = std::make_unique<xvfb>();
    child_process g(game_on(own->display()));
    {
        xclient watcher(own->display());
        ASSERT_NE(watcher.wait_window(window_width, window_height), 0u);
        ASSERT_TRUE(g.wait_idle());
    }
    own.reset();
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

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
    for (const launch& options : {as_is, blocked, ignored}) {
        SCOPED_TRACE(options.block_alarm    ? "SIGALRM blocked"
                     : options.ignore_alarm ? "SIGALRM ignored"
                                            : "as is");
        child_process g(options);
        expect_silent_failure(g, milliseconds(10000));
    }
    close(s);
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

INSTANTIATE_TEST_SUITE_P(E2E, SlowDisplay, ::testing::Values(0, 25, 60),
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
        for (int r = 0; r < 20 && p.width == 600; ++r) {
            for (int c = 0; c < 20; ++c) {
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
    // 399 clicks, each after 500 movements: about 200,000 events, seconds of play.
    for (int i = 0; i < 399; ++i) {
        for (int k = 0; k < 500; ++k) {
            x().move_root(left + cell_x(i % 20) + k % 2, top + cell_y(i / 20));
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
        x().move_root(1020, 760);
        x().sync();
        launch options = game_on(server().display());
        options.address_space_kib = kib;
        child_process g(options);
        const Window win = x().wait_window(window_width, window_height, milliseconds(3000));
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
            x().move(win, 300 + k % 7, 300);
        }
        x().sync();
        if (g.ended_within(milliseconds(1500))) {
            std::printf("%ld KiB: ended under the burst\n", kib);
            EXPECT_EQ(g.wait_exit(), 1) << "ended by itself under the burst";
            EXPECT_EQ(g.output(), "");
            continue;
        }
        std::printf("%ld KiB: played on\n", kib);
        x().move(win, 300, 300);
        x().tap(XK_Escape);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
    EXPECT_GE(run, 5) << "the loader failed under nearly every limit";
}

} // namespace
