// The desktop's own scale: the window's size from an XSETTINGS manager (xsettingsd), from
// the screen's Xft.dpi (xrdb), or GDK_SCALE, at start, and the window following a change
// while the game runs. Each case has a server of its own, large enough for factor 2.
#include "suite.hpp"

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int double_width = 2 * window_width, double_height = 2 * window_height;
constexpr int screen_width = double_width + 80, screen_height = double_height + 40;
static_assert(3 * window_height > screen_height,
              "the screen must hold the window at factor 2 but not at 3");

// A desktop's change shows within a second; three times that is allowed.
constexpr milliseconds follow_bound(3000);

// What a GNOME settings daemon publishes around the factor at scale 2, without the factor.
const std::string gnome_others = "Net/ThemeName \"Adwaita\"\nNet/IconThemeName \"Adwaita\"\n"
                                 "Gtk/FontName \"Cantarell 11\"\nNet/DoubleClickTime 400\n"
                                 "Xft/Antialias 1\nXft/DPI 196608\nGtk/CursorThemeSize 48\n";
std::string factor_line(int f) {
    return "Gdk/WindowScalingFactor " + std::to_string(f) + "\n";
}

// A server of the right size with the pointer in its bottom right corner, away from
// where the window appears.
struct desktop {
    xvfb server{screen_width, screen_height};
    xclient on{server.display()};
    desktop() {
        on.move_root(screen_width - 1, screen_height - 1);
        on.sync();
    }
};

struct start_case {
    const char* name;
    std::optional<std::string> manager; // xsettingsd's file, when one runs
    std::string resources;              // what xrdb loads, when not empty
    std::string gdk_scale;              // GDK_SCALE, when not empty
    int factor;
};
void PrintTo(const start_case& c, std::ostream* os) {
    *os << c.name;
}

struct DesktopScaleAtStart : ::testing::TestWithParam<start_case> {};

// The window opens at the factor the first source in order gives: GDK_SCALE, the manager's
// factor, Xft.dpi as a whole factor, else 1, as far as the monitor holds it; a factor 2
// window shows every pixel of the frame as a 2 x 2 block.
TEST_P(DesktopScaleAtStart, window_opens_at_the_first_source_in_order) {
    if (!settings_manager::available()) {
        SKIP_WHERE_NOT_INSTALLED("xsettingsd or xrdb");
    }
    const start_case& c = GetParam();
    desktop d;
    std::unique_ptr<settings_manager> manager;
    if (c.manager) {
        manager = std::make_unique<settings_manager>(d.on, d.server.display(), *c.manager);
        ASSERT_TRUE(manager->ready()) << "xsettingsd did not take the selection";
    }
    if (!c.resources.empty()) {
        ASSERT_TRUE(set_resources(d.server.display(), c.resources));
    }
    launch run = game_on(d.server.display());
    run.gdk_scale = c.gdk_scale;
    child_process g(run);
    const int w = window_width * c.factor, h = window_height * c.factor;
    const Window win = d.on.wait_window(w, h);
    ASSERT_NE(win, 0u) << "no " << w << " x " << h << " window appeared";
    const picture fresh = scaled(frame(empty_board(), "Player 1's turn"), c.factor);
    EXPECT_TRUE(moves_until_shown(d.on, win, c.factor * inside_x, c.factor * inside_y, fresh,
                                  tag() + "-board"));
    EXPECT_EQ(d.on.placement(win).width, w);
    ::kill(g.pid(), SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    E2E, DesktopScaleAtStart,
    ::testing::Values(
        start_case{"manager_factor_two", gnome_others + factor_line(2), "", "", 2},
        start_case{"manager_factor_two_alone", factor_line(2), "", "", 2},
        start_case{"manager_factor_one_over_dpi_192", factor_line(1), "Xft.dpi: 192\n", "", 1},
        start_case{"manager_without_factor_leaves_dpi_192", gnome_others, "Xft.dpi: 192\n", "", 2},
        start_case{"manager_factor_zero_leaves_dpi_192", factor_line(0), "Xft.dpi: 192\n", "", 2},
        start_case{"manager_factor_three_fits_at_two", factor_line(3), "", "", 2},
        start_case{"dpi_192", std::nullopt, "Xft.dpi:\t192\nXft.antialias:\t1\n", "", 2},
        start_case{"dpi_200", std::nullopt, "Xft.dpi: 200\n", "", 2},
        start_case{"dpi_144", std::nullopt, "Xft.dpi: 144\n", "", 1},
        start_case{"dpi_50", std::nullopt, "Xft.dpi: 50\n", "", 1},
        start_case{"dpi_not_a_number", std::nullopt, "Xft.dpi: large\n", "", 1},
        start_case{"gdk_scale_one_wins", factor_line(2), "Xft.dpi: 192\n", "1", 1},
        start_case{"gdk_scale_two_wins", factor_line(1), "", "2", 2},
        start_case{"nothing_said", std::nullopt, "", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings property that says factor 1, least significant byte first, as bytes; its first
// byte is the byte order's.
std::vector<unsigned char> factor_one_property(unsigned char first_byte = 0) {
    const std::string name = "Gdk/WindowScalingFactor";
    std::vector<unsigned char> out;
    for (unsigned value : {unsigned(first_byte), 1u, 1u}) { // the byte order, serial, count
        for (int k = 0; k < 4; ++k) {
            out.push_back((unsigned char)(value >> (8 * k)));
        }
    }
    for (unsigned value : {0u, 0u, unsigned(name.size()), 0u}) { // an integer and its name
        out.push_back((unsigned char)value);
    }
    for (char c : name) {
        out.push_back((unsigned char)c);
    }
    out.push_back(0);                 // the name padded to four bytes
    for (unsigned value : {1u, 1u}) { // the setting's serial, then its value
        for (int k = 0; k < 4; ++k) {
            out.push_back((unsigned char)(value >> (8 * k)));
        }
    }
    return out;
}

// The settings selection owned by a window of the test's own, whose settings property (if
// any) is broken: a manager that publishes nonsense.
class broken_manager {
  public:
    broken_manager(xclient& on, const std::optional<std::vector<unsigned char>>& bytes, int format)
        : on_(on) {
        Display* d = on.display();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
        const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
        if (bytes && format == 8) {
            XChangeProperty(d, window_, settings, settings, 8, PropModeReplace, bytes->data(),
                            int(bytes->size()));
        } else if (bytes) {
            std::vector<long> words(bytes->begin(), bytes->end());
            XChangeProperty(d, window_, settings, settings, format, PropModeReplace,
                            reinterpret_cast<unsigned char*>(words.data()), int(words.size()));
        }
        XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), window_, CurrentTime);
        XSync(d, False);
    }
    ~broken_manager() {
        XDestroyWindow(on_.display(), window_);
        XSync(on_.display(), False);
    }
    broken_manager(const broken_manager&) = delete;
    broken_manager& operator=(const broken_manager&) = delete;

  private:
    xclient& on_;
    Window window_;
};

struct broken_case {
    const char* name;
    std::optional<std::vector<unsigned char>> bytes;
    int format;
    int factor = 2;
};
void PrintTo(const broken_case& c, std::ostream* os) {
    *os << c.name;
}

struct DesktopScaleBrokenSettings : ::testing::TestWithParam<broken_case> {};

// A manager's property that is no settings property is passed over without a word: the
// resources' Xft.dpi of 192 then gives factor 2, where the property read as settings would
// have given 1, as the sound one does.
TEST_P(DesktopScaleBrokenSettings, property_is_passed_over_for_the_resources) {
    if (!settings_manager::available()) {
        SKIP_WHERE_NOT_INSTALLED("xsettingsd or xrdb");
    }
    const broken_case& c = GetParam();
    desktop d;
    ASSERT_TRUE(set_resources(d.server.display(), "Xft.dpi: 192\n"));
    broken_manager manager(d.on, c.bytes, c.format);
    child_process g(game_on(d.server.display()));
    const Window win = d.on.wait_window(window_width * c.factor, window_height * c.factor);
    ASSERT_NE(win, 0u) << "no window at factor " << c.factor;
    ASSERT_TRUE(g.wait_idle());
    ::kill(g.pid(), SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    EXPECT_EQ(g.output(), "");
}

std::vector<unsigned char> cut_to(std::vector<unsigned char> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    E2E, DesktopScaleBrokenSettings,
    ::testing::Values(broken_case{"sound_property_says_one", factor_one_property(), 8, 1},
                      broken_case{"first_byte_two", factor_one_property(2), 8},
                      broken_case{"first_byte_b", factor_one_property('B'), 8},
                      broken_case{"header_cut_short", cut_to(factor_one_property(), 11), 8},
                      broken_case{"factor_cut_short", cut_to(factor_one_property(), 43), 8},
                      broken_case{"empty", std::vector<unsigned char>{}, 8},
                      broken_case{"of_32_bit_values", factor_one_property(), 32},
                      broken_case{"of_16_bit_values", factor_one_property(), 16},
                      broken_case{"missing", std::nullopt, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop's factor is read on the display check's connection: the settings owner and
// the screen's resources in the round trip that also reads the monitors, and the owner's
// settings in one more, only where a manager runs. The connection still closes once the
// window shows.
TEST(DesktopScaleRoundTrips, settings_manager_costs_the_start_one_round_trip_more) {
    if (!settings_manager::available()) {
        SKIP_WHERE_NOT_INSTALLED("xsettingsd or xrdb");
    }
    struct round_trip_case {
        const char* name;
        bool manager;
        int factor;
        long check_round_trips;
    } cases[] = {{"no manager", false, 1, 2}, {"a manager at factor 2", true, 2, 3}};
    for (const round_trip_case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop d;
        std::unique_ptr<settings_manager> manager;
        if (c.manager) {
            manager = std::make_unique<settings_manager>(d.on, d.server.display(),
                                                         gnome_others + factor_line(c.factor));
            ASSERT_TRUE(manager->ready());
        }
        // Answers that reach the proxy within its delay of each other belong to one round
        // trip, however the server split them.
        delay_proxy link(d.server.display(), milliseconds(25));
        child_process g(game_on(link.display()));
        ASSERT_NE(d.on.wait_window(window_width * c.factor, window_height * c.factor,
                                   milliseconds(30000)),
                  0u);
        ASSERT_TRUE(g.wait_idle(milliseconds(30000)));
        const proxy_counts seen = link.counts();
        EXPECT_EQ(seen.round_trips_of[0], c.check_round_trips);
        EXPECT_TRUE(seen.closed[0]) << "the check's connection outlived the window's opening";
        std::printf("%s: %ld round trips until the game was idle, %ld on the check's connection\n",
                    c.name, seen.round_trips.load(), seen.round_trips_of[0].load());
        ::kill(g.pid(), SIGTERM);
        EXPECT_EQ(g.wait_exit(), 0);
        EXPECT_EQ(g.output(), "");
    }
}

// The game on a desktop whose factor changes while it runs.
struct DesktopScaleLive : ::testing::Test {
    desktop d;
    std::unique_ptr<child_process> game;
    Window win = 0;
    int factor = 1;
    rows board = empty_board();
    int step = 0;

    void SetUp() override {
        if (!settings_manager::available()) {
            SKIP_WHERE_NOT_INSTALLED("xsettingsd or xrdb");
        }
    }
    void start(int expected, const std::string& gdk_scale = "") {
        launch run = game_on(d.server.display());
        run.gdk_scale = gdk_scale;
        game = std::make_unique<child_process>(run);
        factor = expected;
        win = d.on.wait_window(window_width * factor, window_height * factor);
        ASSERT_NE(win, 0u) << "no window at factor " << factor;
        ASSERT_TRUE(moves_until_shown(d.on, win, factor * inside_x, factor * inside_y,
                                      scaled(frame(board, "Player 1's turn"), factor),
                                      tag() + "-start"));
    }
    // The window at the new factor within the bound, showing `want` (at factor 1) as it was.
    void follows(int expected, const picture& want) {
        factor = expected;
        win = d.on.wait_window(window_width * factor, window_height * factor, follow_bound);
        ASSERT_NE(win, 0u) << "the window did not follow to factor " << factor;
        EXPECT_TRUE(d.on.wait_for(win, scaled(want, factor), tag() + "-" + std::to_string(++step)));
    }
    // Nothing follows: once the game has taken in the change, its window is as it was.
    void stays(const picture& want) {
        d.on.sync();
        ASSERT_TRUE(game->wait_idle());
        ASSERT_FALSE(d.on.window_gone(win));
        EXPECT_EQ(d.on.placement(win).width, window_width * factor);
        EXPECT_TRUE(d.on.wait_for(win, scaled(want, factor), tag() + "-" + std::to_string(++step)));
    }
    void click(int c, int r) { d.on.click(win, factor * cell_x(c), factor * cell_y(r)); }
    void TearDown() override {
        if (game) {
            d.on.move(win, factor * below_x, factor * below_y);
            d.on.tap(XK_Escape);
            EXPECT_EQ(game->wait_exit(), 0);
            EXPECT_EQ(game->output(), "") << "the game wrote to its console";
        }
    }
};

// The manager's factor goes from 1 to 2 and back while a game is won: each time the window
// takes the new size showing the board, the turn line and the result line as they were,
// and clicks land on the cells and the button shown.
TEST_F(DesktopScaleLive, window_follows_the_manager_with_the_game_as_it_was) {
    settings_manager manager(d.on, d.server.display(), gnome_others + factor_line(1));
    ASSERT_TRUE(manager.ready());
    ASSERT_NO_FATAL_FAILURE(start(1));
    click(3, 4);
    cell_at(board, 3, 4) = 'X';
    ASSERT_TRUE(d.on.wait_for(win, frame(board, "Player 2's turn"), tag() + "-one-mark"));

    ASSERT_TRUE(manager.change(gnome_others + factor_line(2)));
    ASSERT_NO_FATAL_FAILURE(follows(2, frame(board, "Player 2's turn")));
    char mark = 'O';
    for (const auto& [c, r] : std::vector<std::pair<int, int>>{
             {5, 4}, {3, 5}, {5, 5}, {3, 6}, {5, 6}, {3, 7}, {5, 7}, {3, 8}}) {
        click(c, r);
        cell_at(board, c, r) = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    d.on.move(win, factor * inside_x, factor * inside_y);
    const picture won = frame(board, "GAME OVER", "Player 1 won", red);
    ASSERT_TRUE(d.on.wait_for(win, scaled(won, 2), tag() + "-won"));

    ASSERT_TRUE(manager.change(gnome_others + factor_line(1)));
    ASSERT_NO_FATAL_FAILURE(follows(1, won));
    d.on.click(win, restart_x, restart_y);
    d.on.move(win, inside_x, inside_y);
    board = empty_board();
    EXPECT_TRUE(d.on.wait_for(win, frame(board, "Player 1's turn"), tag() + "-restarted"));
}

// A manager that starts announces itself and its factor counts; one that goes away leaves
// the factor as it was, whatever the resources say, until another one says otherwise.
TEST_F(DesktopScaleLive, manager_that_starts_counts_and_one_that_goes_keeps_the_factor) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    const picture fresh = frame(board, "Player 1's turn");
    auto first = std::make_unique<settings_manager>(d.on, d.server.display(), factor_line(2));
    ASSERT_TRUE(first->ready());
    ASSERT_NO_FATAL_FAILURE(follows(2, fresh));
    ASSERT_TRUE(first->stop());
    ASSERT_TRUE(set_resources(d.server.display(), "Xft.dpi: 96\n"));
    ASSERT_NO_FATAL_FAILURE(stays(fresh));
    settings_manager second(d.on, d.server.display(), factor_line(1));
    ASSERT_TRUE(second.ready());
    ASSERT_NO_FATAL_FAILURE(follows(1, fresh));
}

// Without a manager the resources' Xft.dpi is followed: 192 doubles the window, and the
// resources removed give factor 1 again.
TEST_F(DesktopScaleLive, window_follows_xft_dpi_without_a_manager) {
    ASSERT_NO_FATAL_FAILURE(start(1));
    const picture fresh = frame(board, "Player 1's turn");
    ASSERT_TRUE(set_resources(d.server.display(), "Xft.dpi: 192\n"));
    ASSERT_NO_FATAL_FAILURE(follows(2, fresh));
    ASSERT_TRUE(set_resources(d.server.display(), ""));
    ASSERT_NO_FATAL_FAILURE(follows(1, fresh));
}

// GDK_SCALE, when set, wins while the game runs too: neither the resources' new Xft.dpi
// nor a manager that starts with factor 2 changes anything.
TEST_F(DesktopScaleLive, gdk_scale_wins_over_a_change) {
    ASSERT_NO_FATAL_FAILURE(start(1, "1"));
    const picture fresh = frame(board, "Player 1's turn");
    ASSERT_TRUE(set_resources(d.server.display(), "Xft.dpi: 192\n"));
    ASSERT_NO_FATAL_FAILURE(stays(fresh));
    settings_manager manager(d.on, d.server.display(), factor_line(2));
    ASSERT_TRUE(manager.ready());
    ASSERT_NO_FATAL_FAILURE(stays(fresh));
}

} // namespace
