// Plays a short game against a gomoku started by someone else on the display in $DISPLAY:
// the fresh-system test starts the game inside a new Debian system and checks it from here.
// Usage: play_check [--watch PID] [--wait SECONDS] [--title NAME]
//   --watch  give up as soon as process PID (the command that starts the game) has ended
//   --wait   how long the window may take to appear (default 60 s; a build may come first)
//   --title  the title and class the window must carry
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
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--watch")) {
            watch = pid_t(std::atoi(argv[i + 1]));
        } else if (!std::strcmp(argv[i], "--wait")) {
            wait_seconds = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--title")) {
            title = argv[i + 1];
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
    x.click(w, cell_x(3), cell_y(3));
    board[3][3] = 'X';
    if (!x.wait_for(w, frame(board, "Player 2's turn"), "play_check-mark")) {
        return fail("a click on a cell did not mark it red");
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
