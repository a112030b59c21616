// Plays a short game against a gomoku started by someone else on the display in $DISPLAY:
// the fresh-system test starts the game inside a new Debian system and checks it from here.
// Usage: play_check [--watch PID] [--wait SECONDS] [--title NAME] [--cover] [--report]
//   --watch  give up as soon as process PID (the command that starts the game) has ended
//   --wait   how long the window may take to appear (default 60 s; a build may come first)
//   --title  the title and class the window must carry
//   --cover  after the mark, cover the whole window with another and take it away again:
//            the game must draw its picture anew
//   --report print, on standard output, how long the board and the mark took to show
// Waits for the game's window, shows the board, marks one cell red, checks the title,
// then presses Escape and waits for the window to close. Exits 0 when all of that held.
#include "xdriver.hpp"

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// Running and not yet a zombie: a finished child of a shell stays listed until reaped.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

int fail(const char* what) {
    std::fprintf(stderr, "play_check: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    pid_t watch = 0;
    int wait_seconds = 60;
    std::string title;
    bool cover = false;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cover")) {
            cover = true;
        } else if (!std::strcmp(argv[i], "--report")) {
            report = true;
        } else if (i + 1 == argc) {
            return fail("an option that takes a value has none");
        } else if (!std::strcmp(argv[i], "--watch")) {
            watch = pid_t(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--wait")) {
            wait_seconds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--title")) {
            title = argv[++i];
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return fail("DISPLAY is not set");
    }
    xclient x(display);
    x.move_root(0, 0);
    x.sync();

    Window w = 0;
    const auto end = clock_type::now() + std::chrono::seconds(wait_seconds);
    while (w == 0 && clock_type::now() < end) {
        if (watch != 0 && !running(watch)) {
            return fail("the command ended before a window of the game's size appeared");
        }
        w = x.wait_window(window_width, window_height, milliseconds(1000));
    }
    if (w == 0) {
        return fail("no window of the game's size appeared in time");
    }
    const auto window_seen = clock_type::now();

    // The window can be mapped before the game selects its input: move until it answers.
    rows board = empty_board();
    const picture fresh = frame(board, "Player 1's turn");
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        x.move(w, inside_x + i % 2, inside_y);
        std::this_thread::sleep_for(milliseconds(100));
        shown = x.grab(w) == fresh;
    }
    if (!shown && !x.wait_for(w, fresh, "play_check-board")) {
        return fail("the board did not appear when the pointer moved over the window");
    }
    const auto board_seen = clock_type::now();
    x.click(w, cell_x(3), cell_y(3));
    board[3][3] = 'X';
    const picture marked = frame(board, "Player 2's turn");
    if (!x.wait_for(w, marked, "play_check-mark")) {
        return fail("a click on a cell did not mark it red");
    }
    const auto mark_seen = clock_type::now();
    if (report) {
        const auto ms = [](clock_type::duration d) {
            return long(std::chrono::duration_cast<milliseconds>(d).count());
        };
        std::printf("window to board: %ld ms\nwindow to mark: %ld ms\n",
                    ms(board_seen - window_seen), ms(mark_seen - window_seen));
    }

    if (cover) {
        // A colour the game never draws, so that the picture read back under the cover
        // cannot pass for the game's own.
        const Window over = x.cover(x.placement(w), rgb{1, 254, 3});
        x.sync();
        if (x.grab(w) == marked) {
            return fail("the cover hid nothing of the window");
        }
        XDestroyWindow(x.display(), over);
        x.sync();
        if (!x.wait_for(w, marked, "play_check-uncovered")) {
            return fail("the window was not drawn again once uncovered");
        }
    }

    if (!title.empty()) {
        const xclient::names n = x.window_names(w);
        if (n.wm_name != title || n.net_wm_name != title || n.wm_class != title + "/" + title) {
            std::fprintf(stderr, "play_check: title \"%s\", _NET_WM_NAME \"%s\", class \"%s\"\n",
                         n.wm_name.c_str(), n.net_wm_name.c_str(), n.wm_class.c_str());
            return fail("the window's title or class is not the program's name");
        }
    }

    x.tap(XK_Escape);
    for (int i = 0; i < 100 && !x.window_gone(w); ++i) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    if (!x.window_gone(w)) {
        return fail("Escape did not close the window");
    }
    return 0;
}
