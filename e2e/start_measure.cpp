// Measures the real game's start to its first window on a private Xvfb, or on weston's
// Xwayland, beside another X program in turns, and with --delay the round trips it waits for
// over a link that delays every reply. Run by make measure-start; prints each program's
// figures and their ratio.
#include "xdriver.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A program that shows no window within this time, or keeps one this long after it was
// killed, has failed the round.
constexpr milliseconds give_up(10000);

// One program under measurement: what it runs, what it is called in the report, and the
// figures of its starts, in milliseconds from just before the fork to the server's report;
// behind a delaying proxy, also the round trips each start waited for before its window.
struct contender {
    std::string name;
    launch how;
    std::vector<double> made, mapped; // the first top-level window created, and mapped
    std::vector<std::string> round_trips;
    std::vector<std::string> failures;
};

// How one start went: the times of the first top-level window created and mapped, or why
// there was none, and through a proxy the round trips until the map, in all and on each
// connection in the order they were made.
struct start_result {
    double made_ms = -1, mapped_ms = -1;
    std::string round_trips;
    std::string failure;
};

// Each reply of the server held back this long, through a proxy of its own for each start;
// none without --delay.
milliseconds reply_delay(0);

std::string describe(const proxy_counts& c) {
    std::string out = std::to_string(c.round_trips.load()) + " round trips:";
    const long made = std::min<long>(c.connections.load(), proxy_counts::most_connections);
    for (long i = 0; i < made; ++i) {
        out += " connection " + std::to_string(i) + " " + std::to_string(c.round_trips_of[i]) +
               (c.closed[i] ? " (closed)" : "") + (i + 1 < made ? "," : "");
    }
    return out;
}

// Some programs go to the background as they start: the process started ends at once,
// and one it forked opens the window. The tool is its descendants' subreaper, so that those
// that outlive their parents become its own children, which it can see and end.
pid_t server_pid = -1, manager_pid = -1;

std::vector<pid_t> own_children() {
    std::ifstream list("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    std::vector<pid_t> out;
    for (pid_t pid; list >> pid;) {
        if (pid != server_pid && pid != manager_pid) {
            out.push_back(pid);
        }
    }
    return out;
}

// A child that has ended but is not yet reaped is no longer running.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() &&
           line[close_paren + 2] != 'Z';
}

bool descendant_running() {
    const std::vector<pid_t> children = own_children();
    return std::any_of(children.begin(), children.end(), running);
}

// Kills every child but the server and the settings manager, and the children each leaves
// behind, until none is left.
void end_descendants() {
    for (std::vector<pid_t> left = own_children(); !left.empty(); left = own_children()) {
        for (pid_t pid : left) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// The server's reports on the root window's children: which top-level windows exist, and
// when the first was created and the first was mapped. The wait reads only what the server
// has sent by itself, with no request of its own, so it adds no round trip to what a
// program's start costs.
class root_watch {
  public:
    explicit root_watch(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        XSync(dpy_, False);
    }

    // Starts a new start's count: the windows of a program before are all gone by now.
    void arm() {
        made_ = mapped_ = false;
        made_at_ = mapped_at_ = clock_type::time_point();
    }

    // Handles every event that has arrived, then waits on the connection until `done` holds,
    // the child has ended, or the deadline passes. True when `done` holds.
    template <class done_test>
    bool wait(done_test done, child_process* child, clock_type::time_point deadline) {
        for (;;) {
            take_events();
            if (done()) {
                return true;
            }
            if (child != nullptr && child->ended_within(milliseconds(0)) && !descendant_running()) {
                take_events();
                return done();
            }
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
            if (left.count() <= 0) {
                return false;
            }
            // A short timeout, so that a child that ends without a window is seen soon.
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&p, 1, int(std::min<long>(left.count() + 1, 20)));
        }
    }

    bool made() const { return made_; }
    bool mapped() const { return mapped_; }
    clock_type::time_point made_at() const { return made_at_; }
    clock_type::time_point mapped_at() const { return mapped_at_; }
    bool none_left() const { return windows_.empty(); }

  private:
    void take_events() {
        // QueuedAfterReading reads what the socket holds without a request; Xlib flushes
        // its output first, which is empty here.
        while (XEventsQueued(dpy_, QueuedAfterReading) > 0) {
            const auto now = clock_type::now();
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == CreateNotify && e.xcreatewindow.parent == root_) {
                windows_.insert(e.xcreatewindow.window);
                if (!made_) {
                    made_ = true;
                    made_at_ = now;
                }
            } else if (e.type == MapNotify && e.xmap.event == root_) {
                if (!mapped_) {
                    mapped_ = true;
                    mapped_at_ = now;
                }
            } else if (e.type == DestroyNotify && e.xdestroywindow.event == root_) {
                windows_.erase(e.xdestroywindow.window);
            } else if (e.type == ReparentNotify && e.xreparent.event == root_ &&
                       e.xreparent.parent != root_) {
                // A window moved below another is no longer the root's child.
                windows_.erase(e.xreparent.window);
            }
        }
    }

    Display* dpy_;
    Window root_;
    std::set<Window> windows_;
    bool made_ = false, mapped_ = false;
    clock_type::time_point made_at_, mapped_at_;
};

// One start: from just before the fork until the first top-level window is mapped; then
// the program is killed, and the next start waits until it has ended and the server has
// destroyed every top-level window it made.
start_result start_once(root_watch& watch, const launch& how, const std::string& server) {
    start_result r;
    watch.arm();
    std::unique_ptr<delay_proxy> proxy;
    launch through = how;
    if (reply_delay.count() > 0) {
        proxy = std::make_unique<delay_proxy>(server, reply_delay);
        through.display = proxy->display();
    }
    const auto t0 = clock_type::now();
    {
        child_process child(through);
        const bool shown =
            watch.wait([&] { return watch.mapped(); }, &child, t0 + give_up + reply_delay * 400);
        if (proxy) {
            r.round_trips = describe(proxy->counts());
        }
        if (watch.made()) {
            r.made_ms = std::chrono::duration<double, std::milli>(watch.made_at() - t0).count();
        }
        if (shown) {
            r.mapped_ms = std::chrono::duration<double, std::milli>(watch.mapped_at() - t0).count();
        } else if (child.ended_within(milliseconds(0)) && !descendant_running()) {
            const int status = child.wait_exit(milliseconds(0));
            std::string out = child.output();
            if (out.size() > 200) {
                out.resize(200);
            }
            std::replace(out.begin(), out.end(), '\n', ' ');
            r.failure = "ended with status " + std::to_string(status) + " after " +
                        std::to_string(int(ms_since(t0))) +
                        " ms, and nothing it started was left, without a window" +
                        (out.empty() ? "" : ": " + out);
        } else {
            r.failure = "no window mapped within " + std::to_string(give_up.count() / 1000) + " s";
        }
        // The child's destructor kills it and waits for it.
    }
    end_descendants();
    if (!watch.wait([&] { return watch.none_left(); }, nullptr, clock_type::now() + give_up)) {
        const std::string left = "top-level windows still there " +
                                 std::to_string(give_up.count() / 1000) + " s after it was killed";
        r.failure = r.failure.empty() ? left : r.failure + "; " + left;
    }
    return r;
}

void record(contender& c, int round, const start_result& r) {
    if (!r.failure.empty()) {
        c.failures.push_back("round " + std::to_string(round) + ": " + r.failure);
        return;
    }
    c.made.push_back(r.made_ms);
    c.mapped.push_back(r.mapped_ms);
    if (!r.round_trips.empty()) {
        c.round_trips.push_back("round " + std::to_string(round) + ": " + r.round_trips);
    }
}

// The nearest-rank percentile of sorted values; the median of an even count is the mean
// of the middle two.
double percentile(const std::vector<double>& sorted, double p) {
    const std::size_t rank = std::size_t(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

double median(const std::vector<double>& sorted) {
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Prints the program's figures; returns its median time to the map, or -1 with none.
double report(contender& c) {
    std::sort(c.mapped.begin(), c.mapped.end());
    std::sort(c.made.begin(), c.made.end());
    std::printf("%s: ", c.name.c_str());
    double m = -1;
    if (c.mapped.empty()) {
        std::printf("no start mapped a window");
    } else {
        m = median(c.mapped);
        std::printf("mapped: min %.1f ms, median %.1f ms, 90th %.1f ms; first window made: "
                    "median %.1f ms; %zu starts",
                    c.mapped.front(), m, percentile(c.mapped, 90), median(c.made), c.mapped.size());
    }
    std::printf(", %zu failed\n", c.failures.size());
    for (const std::string& line : c.round_trips) {
        std::printf("  %s\n", line.c_str());
    }
    for (const std::string& f : c.failures) {
        std::printf("  %s failed, %s\n", c.name.c_str(), f.c_str());
    }
    return m;
}

// The command's first word found as a shell finds it: a name with a slash as it is, else
// the first executable of that name on PATH.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

int usage() {
    std::fprintf(stderr, "usage: start_measure [--rounds N] [--delay MS] "
                         "[--against 'COMMAND ARGUMENTS'] [--env NAME=VALUE]... "
                         "[--xsettings 'SETTINGS'] [--server xvfb|xwayland]\n");
    return 2;
}

} // namespace

// Each round starts both programs, the game first in even rounds and the other first in odd
// ones, so that neither always runs on a server and a page cache the other has just left
// warm. One start of each before the rounds is left out of the figures: it finds the
// programs' files on disk rather than in memory.
int main(int argc, char** argv) {
    int rounds = 20;
    std::string against;
    std::vector<std::string> game_env;
    // An XSETTINGS manager's file for the whole run, as a desktop's settings daemon keeps
    // one; none without --xsettings.
    std::string xsettings;
    // The server the programs start on: a private Xvfb, or weston's Xwayland, where the
    // game also gets weston's Wayland settings, as on a Wayland desktop.
    bool on_xwayland = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (arg == "--rounds") {
            rounds = std::atoi(value.c_str());
            if (rounds < 1) {
                return usage();
            }
        } else if (arg == "--delay") {
            reply_delay = milliseconds(std::atoi(value.c_str()));
            if (reply_delay.count() < 1) {
                return usage();
            }
        } else if (arg == "--against") {
            against = value;
        } else if (arg == "--env") {
            const auto eq = value.find('=');
            if (eq == 0 || eq == std::string::npos) {
                return usage();
            }
            game_env.push_back(value);
        } else if (arg == "--xsettings") {
            xsettings = value;
        } else if (arg == "--server" && (value == "xvfb" || value == "xwayland")) {
            on_xwayland = value == "xwayland";
        } else {
            return usage();
        }
    }

    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::unique_ptr<xvfb> own_xvfb;
    std::unique_ptr<weston_desktop> desktop;
    if (on_xwayland) {
        const std::string missing = weston_desktop::missing();
        if (!missing.empty()) {
            std::fprintf(stderr, "start_measure: %s is not installed\n", missing.c_str());
            return 2;
        }
        desktop = std::make_unique<weston_desktop>();
        server_pid = desktop->pid();
    } else {
        own_xvfb = std::make_unique<xvfb>();
        server_pid = own_xvfb->pid();
    }
    const std::string display = desktop ? desktop->display() : own_xvfb->display();
    // The tool's own client starts Xwayland, before the first start is measured.
    xclient x(display);
    // The manager's own window comes before the watch, which sees only the programs'.
    std::unique_ptr<settings_manager> manager;
    if (!xsettings.empty()) {
        manager = std::make_unique<settings_manager>(x, display, xsettings);
        if (!manager->ready()) {
            std::fprintf(stderr, "start_measure: xsettingsd did not start\n");
            return 2;
        }
        manager_pid = manager->pid();
    }
    root_watch watch(x.display());

    std::vector<contender> programs(1);
    contender& game = programs[0];
    game.how = game_on(display);
    if (desktop) {
        game.how.env = desktop->wayland_environment();
    }
    game.how.env.insert(game.how.env.end(), game_env.begin(), game_env.end());
    game.name = "gomoku";
    for (const std::string& setting : game_env) {
        game.name += " " + setting;
    }
    if (!against.empty()) {
        std::istringstream words(against);
        std::vector<std::string> argv_words;
        for (std::string w; words >> w;) {
            argv_words.push_back(w);
        }
        if (argv_words.empty()) {
            return usage();
        }
        const std::string program = find_program(argv_words[0]);
        if (program.empty()) {
            std::fprintf(stderr, "start_measure: %s is not on PATH\n", argv_words[0].c_str());
            return 2;
        }
        contender other;
        other.name = program.substr(program.rfind('/') + 1);
        for (auto w = argv_words.begin() + 1; w != argv_words.end(); ++w) {
            other.name += " " + *w;
        }
        other.how.program = program;
        other.how.args.assign(argv_words.begin() + 1, argv_words.end());
        other.how.display = display;
        programs.push_back(other);
    }

    std::printf(
        "start to the first top-level window mapped, on %s %s, %d rounds%s%s\n",
        desktop ? "weston's Xwayland" : "Xvfb", display.c_str(), rounds,
        programs.size() > 1 ? ", the order alternating" : "",
        reply_delay.count() > 0
            ? (", each reply delayed " + std::to_string(reply_delay.count()) + " ms").c_str()
            : "");
    std::fflush(stdout);
    for (contender& c : programs) {
        const start_result warm = start_once(watch, c.how, display);
        if (warm.failure.empty()) {
            std::printf("%s: warm-up start mapped at %.1f ms, not counted\n", c.name.c_str(),
                        warm.mapped_ms);
        } else {
            std::printf("%s: warm-up start failed, %s\n", c.name.c_str(), warm.failure.c_str());
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t which = round % 2 == 0 ? k : programs.size() - 1 - k;
            record(programs[which], round + 1, start_once(watch, programs[which].how, display));
        }
    }

    std::vector<double> medians;
    bool failed = false;
    for (contender& c : programs) {
        medians.push_back(report(c));
        failed = failed || !c.failures.empty() || c.mapped.empty();
    }
    if (medians.size() == 2 && medians[0] > 0 && medians[1] > 0) {
        std::printf("ratio of medians, %s / %s: %.2f\n", programs[0].name.c_str(),
                    programs[1].name.c_str(), medians[0] / medians[1]);
    }
    return failed ? 1 : 0;
}
