// Measures the input path of the real game in a private Xvfb: clicks lost in a burst,
// press-to-pixel latency, wake-ups while idle, the memory and time a flood of events costs,
// and a desktop's change of scale followed. Prints one line per figure.
#include "xdriver.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// The cells of a board without five in a row, in an order two players can play.
std::vector<std::pair<int, int>> line_free_order() {
    return alternating(line_free_board());
}

rgb pixel(xclient& x, Window w, int px, int py) {
    XImage* img = XGetImage(x.display(), w, px, py, 1, 1, AllPlanes, ZPixmap);
    const unsigned long v = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

long switches(const std::string& status_path) {
    std::ifstream in(status_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(24));
        }
    }
    return 0;
}

long all_thread_switches(pid_t pid) {
    long total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                total += switches(dir + "/" + e->d_name + "/status");
            }
        }
        closedir(d);
    }
    return total;
}

// The window's factor (GDK_SCALE) for the game, 1 by default: positions below are the
// frame's own, multiplied by it where they meet the window.
int factor = 1;

launch scaled_launch(const std::string& display) {
    launch options = game_on(display);
    if (factor > 1) {
        options.gdk_scale = std::to_string(factor);
    }
    return options;
}

struct started {
    child_process game;
    Window w;
    started(xvfb& server, xclient& x) : game(scaled_launch(server.display())) {
        x.move_root(1020 * factor, 760 * factor);
        w = x.wait_window(window_width * factor, window_height * factor);
        game.wait_idle();
        x.move(w, inside_x * factor, inside_y * factor);
    }
};

void burst(xvfb& server, xclient& x) {
    started s(server, x);
    const auto order = line_free_order();
    rows want = empty_board();
    char mark = 'X';
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const int c = order[i].first, r = order[i].second;
        for (int k = 1; k <= 5; ++k) {
            x.move(s.w, wander_x(c, k) * factor, wander_y(r, k) * factor);
        }
        x.button(1, true);
        x.button(1, false);
        want[order[i].second][order[i].first] = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    x.sync();
    const char* turn_line = mark == 'X' ? "Player 1's turn" : "Player 2's turn";
    const bool all =
        bool(x.wait_for(s.w, scaled(frame(want, turn_line), factor), "burst", milliseconds(60000)));
    int marked = 0;
    const picture got = x.grab(s.w);
    for (int r = 0; r < board_rows; ++r) {
        for (int c = 0; c < board_columns; ++c) {
            marked += got.at(cell_x(c) * factor, cell_y(r) * factor) != black;
        }
    }
    std::printf("burst: %zu clicks after 5 movements each, %d cells marked%s\n", order.size() - 1,
                marked, all ? ", every one in order" : ", NOT as clicked");
    x.tap(XK_Escape);
    s.game.wait_exit();
}

// When the server reports drawing over (px, py) that leaves it no longer black, or nothing
// by `deadline`. Spins on this client's own connection, asking the server nothing.
std::optional<clock_type::time_point> wait_drawn(xclient& x, Window w, int damage_event, int px,
                                                 int py, clock_type::time_point deadline) {
    Display* dpy = x.display();
    while (clock_type::now() < deadline) {
        if (XEventsQueued(dpy, QueuedAfterReading) == 0) {
            continue;
        }
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type != damage_event + XDamageNotify) {
            continue;
        }
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
        if (px < d.area.x || px >= d.area.x + d.area.width || py < d.area.y ||
            py >= d.area.y + d.area.height) {
            continue;
        }
        const auto t = clock_type::now();
        if (pixel(x, w, px, py) != black) {
            return t;
        }
    }
    return std::nullopt;
}

// Each press comes `pause` after the game went idle: a person's pace leaves the machine
// asleep between clicks, a fast one does not. The time runs from sending the press to the
// server's report (DAMAGE) of drawing over the cell, so neither a polling interval nor this
// client's own wake-up is counted.
void latency(xvfb& server, xclient& x, milliseconds pause) {
    started s(server, x);
    Display* dpy = x.display();
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        std::printf("latency: the server has no DAMAGE extension\n");
        return;
    }
    const Damage damage = XDamageCreate(dpy, s.w, XDamageReportRawRectangles);
    const auto order = line_free_order();
    std::vector<double> us;
    for (std::size_t i = 0; i < 200; ++i) {
        const int px = cell_x(order[i].first) * factor, py = cell_y(order[i].second) * factor;
        x.move(s.w, px, py);
        x.sync();
        s.game.wait_idle();
        std::this_thread::sleep_for(pause);
        XSync(dpy, False);
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
        }
        const auto t0 = clock_type::now();
        x.button(1, true);
        const auto drawn = wait_drawn(x, s.w, damage_event, px, py, t0 + std::chrono::seconds(5));
        x.button(1, false);
        if (!drawn) {
            std::printf("latency: press %zu was not drawn within 5 s\n", i + 1);
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(*drawn - t0).count());
    }
    XDamageDestroy(dpy, damage);
    std::sort(us.begin(), us.end());
    if (us.size() == 200) {
        std::printf("latency: press to pixel over %zu presses, %d ms after the game went idle: "
                    "median %.0f us, 90th %.0f us, max %.0f us\n",
                    us.size(), int(pause.count()), us[us.size() / 2], us[us.size() * 9 / 10],
                    us.back());
    }
    x.tap(XK_Escape);
    s.game.wait_exit();
}

void idle(xvfb& server, xclient& x) {
    started s(server, x);
    x.sync();
    s.game.wait_idle();
    const std::string main_status = "/proc/" + std::to_string(s.game.pid()) + "/task/" +
                                    std::to_string(s.game.pid()) + "/status";
    const long main0 = switches(main_status), all0 = all_thread_switches(s.game.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long main1 = switches(main_status), all1 = all_thread_switches(s.game.pid());
    std::printf("idle: voluntary context switches over 5 s: main thread %ld, all threads %ld\n",
                main1 - main0, all1 - all0);
    x.tap(XK_Escape);
    s.game.wait_exit();
}

// The game's peak and present resident memory (VmHWM, VmRSS) and the processor time
// it has used so far, all its threads together.
struct usage {
    long peak_kib = 0, resident_kib = 0;
    double cpu_s = 0;
};

usage usage_of(pid_t pid) {
    usage u;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            u.peak_kib = std::stol(line.substr(6));
        } else if (line.rfind("VmRSS:", 0) == 0) {
            u.resident_kib = std::stol(line.substr(6));
        }
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold spaces, end it with ')'.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    u.cpu_s = double(ticks) / double(sysconf(_SC_CLK_TCK));
    return u;
}

// Sends `count` events of one kind as fast as this client can: pointer movements to and
// fro between two points over the board through XTEST, or keymap notices sent to the
// window as another client may send them. The peak memory is the game's over the whole
// run, its idle figure the one before the flood; catching up runs from the moment the
// server has handled the last request to the moment the game sleeps again with nothing
// unread.
void flood(xvfb& server, xclient& x, const char* kind, long count) {
    started s(server, x);
    x.sync();
    s.game.wait_idle();
    const usage before = usage_of(s.game.pid());
    Display* dpy = x.display();
    int rx, ry;
    Window child;
    XTranslateCoordinates(dpy, s.w, DefaultRootWindow(dpy), inside_x * factor, inside_y * factor,
                          &rx, &ry, &child);
    const bool motion = std::string(kind) == "movements";
    const auto t0 = clock_type::now();
    for (long i = 0; i < count; ++i) {
        if (motion) {
            XTestFakeMotionEvent(dpy, -1, rx + int(i % 2), ry, CurrentTime);
        } else {
            XEvent e{};
            e.xkeymap.type = KeymapNotify;
            XSendEvent(dpy, s.w, False, NoEventMask, &e);
        }
    }
    XSync(dpy, False);
    const auto sent = clock_type::now();
    const bool caught_up = s.game.wait_idle(milliseconds(600000));
    const auto done = clock_type::now();
    const usage after = usage_of(s.game.pid());
    auto seconds = [](clock_type::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("flood: %ld %s sent in %.2f s; peak resident %.1f MB (idle %.1f MB), %.1f MB "
                "after; caught up %.2f s after the last%s; %.2f s of processor\n",
                count, kind, seconds(sent - t0), after.peak_kib / 1024.0,
                before.resident_kib / 1024.0, after.resident_kib / 1024.0, seconds(done - sent),
                caught_up ? "" : " (NOT idle within 600 s)", after.cpu_s - before.cpu_s);
    std::fflush(stdout);
    x.tap(XK_Escape);
    s.game.wait_exit();
}

// On a desktop whose settings manager changes the factor between 1 and 2: the time from
// telling the manager to the window of the new size showing the mark played, and the
// wake-ups while idle with the root and the manager's window watched. Needs xsettingsd.
void desktop_change(int changes) {
    if (!settings_manager::available()) {
        std::printf("desktop: xsettingsd or xrdb is not installed, not measured\n");
        return;
    }
    xvfb server(2 * window_width + 80, 2 * window_height + 40);
    xclient x(server.display());
    x.move_root(2 * window_width + 79, 2 * window_height + 39);
    x.sync();
    settings_manager manager(x, server.display(), "Gdk/WindowScalingFactor 1\n");
    child_process game(game_on(server.display()));
    Window w = x.wait_window(window_width, window_height);
    game.wait_idle();
    x.move(w, inside_x, inside_y);
    x.click(w, cell_x(3), cell_y(3));
    rows board = empty_board();
    cell_at(board, 3, 3) = 'X';
    if (!x.wait_for(w, frame(board, "Player 2's turn"), "desktop-start")) {
        std::printf("desktop: the game did not show its first mark, not measured\n");
        return;
    }
    x.sync();
    game.wait_idle();
    const long all0 = all_thread_switches(game.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("desktop: idle with a settings manager watched, voluntary context switches "
                "over 5 s, all threads %ld\n",
                all_thread_switches(game.pid()) - all0);
    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        const int f = i % 2 == 0 ? 2 : 1;
        const auto t0 = clock_type::now();
        manager.change("Gdk/WindowScalingFactor " + std::to_string(f) + "\n");
        const auto deadline = t0 + milliseconds(10000);
        Window now = 0;
        while (clock_type::now() < deadline) {
            now = x.wait_window(window_width * f, window_height * f, milliseconds(0));
            if (now != 0 && pixel(x, now, cell_x(3) * f, cell_y(3) * f) == red) {
                break;
            }
            now = 0;
        }
        if (now == 0) {
            std::printf("desktop: the window did not follow to factor %d\n", f);
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        w = now;
        x.sync();
        game.wait_idle();
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        std::printf("desktop: factor changed %zu times, from telling the manager to the new "
                    "window showing the game: median %.1f ms, at most %.1f ms\n",
                    ms.size(), ms[ms.size() / 2], ms.back());
    }
    x.move(w, below_x, below_y);
    x.tap(XK_Escape);
    game.wait_exit();
}

} // namespace

// Usage: input_measure [--scale N] [--flood]. At a factor N the window is N times as large
// each way (GDK_SCALE), on a screen large enough for it. With --flood only the floods of
// events are measured.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--scale") {
        factor = std::max(1, std::min(8, std::atoi(args[1].c_str())));
        args.erase(args.begin(), args.begin() + 2);
    }
    const bool flood_only = !args.empty() && args[0] == "--flood";
    std::printf("factor %d\n", factor);
    std::fflush(stdout);
    xvfb server(1024 * factor, 768 * factor);
    xclient x(server.display());
    if (flood_only) {
        flood(server, x, "movements", 500000);
        flood(server, x, "movements", 2000000);
        flood(server, x, "keymap notices", 100000);
        return 0;
    }
    burst(server, x);
    for (int pause : {0, 10, 100}) {
        latency(server, x, milliseconds(pause));
    }
    idle(server, x);
    desktop_change(10);
    return 0;
}
