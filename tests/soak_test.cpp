// A long run: a million random events through the real event loop on the dummy driver,
// with the game's rules checked along the way and resident memory watched.
#include "game_support.hpp"
#include "myapplication.hpp"

#include <fstream>
#include <random>
#include <unistd.h>

using namespace genv;

namespace {

constexpr long total_events = 1000000;
constexpr long window = 100000;

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Registered after the board with an empty rectangle, so it never takes the focus. Each
// time it is drawn (once per event) it queues the next random event, keeping SDL's
// bounded queue filled without overflowing it, and checks the frame of the event before.
struct Feeder : Widget {
    mutable std::mt19937 rng{20261230};
    mutable long sent = 0, drawn = 0;
    mutable unsigned turn_shown = 0;
    mutable long first_max = 0, last_max = 0;
    mutable int failures = 0;

    Feeder() : Widget(0, 0, 0, 0) {}

    int pick(int lo, int hi) const { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void queue_one() const {
        const int kind = pick(0, 99);
        const int x = pick(0, window_width - 1), y = pick(0, window_height - 1);
        if (kind < 40) {
            push_motion(x, y);
        } else if (kind < 70) {
            push_press(1, x, pick(board_top, cell_top(board_rows) - 1));
        } else if (kind < 90) {
            push_release(pick(1, 5), x, y);
        } else if (kind < 95) {
            push_press(pick(2, 5), x, y);
        } else if (kind < 99) {
            const SDLKey keys[] = {SDLK_a, SDLK_RETURN, SDLK_UP, SDLK_F5, SDLK_LSHIFT, SDLK_SPACE};
            const SDLKey k = keys[pick(0, 5)];
            push_key(k, k < 128 ? Uint16(k) : 0, pick(0, 1) == 0);
        } else {
            // A press strictly inside RESTART.
            const layout_rect& b = restart_button_rect;
            push_press(1, pick(b.x + 1, b.x + b.sx - 1), pick(b.y + 1, b.y + b.sy - 1));
        }
        ++sent;
    }

    void start() const {
        for (int i = 0; i < 100; ++i) {
            queue_one();
        }
    }

    void check_previous_frame() const {
        int reds = 0, blues = 0;
        for (int r = 0; r < board_rows; ++r) {
            for (int c = 0; c < board_columns; ++c) {
                const rgb inside = screen_at(cell_x(c), cell_y(r));
                reds += inside == red;
                blues += inside == blue;
            }
        }
        if (unsigned(reds) != (turn_shown + 1) / 2 || unsigned(blues) != turn_shown / 2) {
            ++failures;
        }
    }

    void draw() const override {
        ++drawn;
        if (drawn % 997 == 0) {
            check_previous_frame();
        }
        turn_shown = turn;
        const long rss = drawn % 1000 == 0 ? resident_bytes() : 0;
        if (drawn > window && drawn <= 2 * window) {
            first_max = std::max(first_max, rss);
        } else if (drawn > total_events - window) {
            last_max = std::max(last_max, rss);
        }
        if (sent < total_events) {
            queue_one();
        } else if (sent == total_events) {
            push_key(SDLK_ESCAPE, 27, true);
            ++sent;
        }
    }
};

struct SoakApp : MyApplication {
    void add(Widget* w) { addWidget(w); }
};

TEST(Soak, million_random_events_keep_the_rules_and_the_memory) {
    turn = 0;
    SoakApp app;
    Feeder feeder;
    app.add(&feeder);
    feeder.start();
    app.Run();
    EXPECT_EQ(feeder.drawn, total_events);
    EXPECT_EQ(feeder.failures, 0);
    // The first window is taken after a warm-up of as many events, once the allocator
    // and SDL have reached their working sizes.
    EXPECT_GT(feeder.first_max, 0);
    EXPECT_LE(feeder.last_max, feeder.first_max + 256 * 1024)
        << "resident memory grew from " << feeder.first_max << " to " << feeder.last_max;
}

} // namespace
