// Starts and stops the private Xvfb and Xnest servers and weston's Xwayland, and serves the
// fake X servers' connections, for the end-to-end tests.
#include "x_servers.hpp"

#include "child_process.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using driver_common::c_args;

namespace {

xvfb_options screen_of(int width, int height, int depth, const std::vector<std::string>& extra) {
    xvfb_options o;
    o.width = width;
    o.height = height;
    o.depth = depth;
    o.extra = extra;
    return o;
}

} // namespace

xvfb::xvfb(int width, int height, int depth, const std::vector<std::string>& extra)
    : xvfb(screen_of(width, height, depth, extra)) {}

xvfb::xvfb(const xvfb_options& o) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 3);
        const int null = ::open("/dev/null", O_WRONLY);
        const int log = o.log_file.empty()
                            ? null
                            : ::open(o.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 1);
        dup2(log, 2);
        const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp"};
        if (o.nested_in.empty()) {
            args.insert(args.end(), {"-screen", "0", size + "x" + std::to_string(o.depth)});
        } else {
            args[0] = "Xnest";
            args.insert(args.end(), {"-display", o.nested_in, "-geometry", size, "-depth",
                                     std::to_string(o.depth)});
        }
        if (!o.resets) {
            args.push_back("-noreset");
        }
        if (!o.auth_file.empty()) {
            args.insert(args.end(), {"-auth", o.auth_file});
        }
        if (!o.log_file.empty()) {
            args.insert(args.end(), {"-audit", "4"});
        }
        args.insert(args.end(), o.extra.begin(), o.extra.end());
        auto argv = c_args(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = clock_type::now() + milliseconds(15000);
    while (clock_type::now() < end && poll(&p, 1, 100) >= 0) {
        char c;
        if (p.revents == 0) {
            continue;
        }
        if (::read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

xvfb::~xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {

// Serves the fake server's connections until it is killed: each new one has its set-up
// read and then gets the answer, paced; every connection is kept open.
[[noreturn]] void run_fake_server(int listener, const std::string& answer, milliseconds pace,
                                  bool first_only) {
    std::vector<int> clients;
    for (;;) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) {
            continue;
        }
        clients.push_back(c);
        char request[4096];
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            [[maybe_unused]] const ssize_t n = recv(c, request, sizeof request, 0);
        }
        if (first_only && clients.size() > 1) {
            continue;
        }
        if (pace.count() == 0) {
            [[maybe_unused]] const ssize_t n = send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            continue;
        }
        for (char byte : answer) {
            std::this_thread::sleep_for(pace);
            if (send(c, &byte, 1, MSG_NOSIGNAL) != 1) {
                break;
            }
        }
    }
}

// A listening socket file at the path.
int listening_socket(const std::string& path) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
        ::close(s);
        throw std::runtime_error("no socket file for the fake server");
    }
    return s;
}

// A listening socket file at the path, in /tmp/.X11-unix.
int listen_at_file(const std::string& path) {
    ::mkdir("/tmp/.X11-unix", 01777);
    return listening_socket(path);
}

// A listening socket file named "socket" in a new directory of its own.
int listen_in_own_directory(std::string& directory, std::string& file) {
    char name[] = "/tmp/gomoku-fake-x-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        throw std::runtime_error("no directory for the fake server");
    }
    directory = name;
    file = directory + "/socket";
    return listening_socket(file);
}

} // namespace

fake_x_server::fake_x_server(where at, const std::string& answer, milliseconds pace,
                             bool first_only) {
    int listener = -1;
    if (at == own_path) {
        listener = listen_in_own_directory(directory_, file_);
        display_ = file_;
    } else {
        // The server listens on one address of a display number held free; the others stay
        // held, refusing clients, so that no real server on the same number answers them.
        held_ = std::make_unique<free_display>((at == tcp ? 1000 : 600) + getpid() % 200 * 2);
        number_ = held_->number();
        display_ = (at == tcp ? "127.0.0.1:" : ":") + std::to_string(number_);
        if (at == socket_file) {
            file_ = free_display::socket_file(number_);
            listener = listen_at_file(file_);
        } else {
            listener =
                held_->socket(at == tcp ? free_display::tcp_v4 : free_display::abstract_socket);
            if (listen(listener, 16) != 0) {
                throw std::runtime_error("the fake server cannot listen");
            }
        }
    }
    pid_ = fork();
    if (pid_ == 0) {
        run_fake_server(listener, answer, pace, first_only);
    }
    // The held sockets stay open until the server is gone; a socket of its own is the
    // server's alone.
    if (!held_ || at == socket_file) {
        ::close(listener);
    }
}

fake_x_server::~fake_x_server() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!file_.empty()) {
        ::unlink(file_.c_str());
    }
    if (!directory_.empty()) {
        ::rmdir(directory_.c_str());
    }
}

namespace {

// What `weston --help` says, once: the names of its options changed between releases.
const std::string& weston_help() {
    static const std::string help = [] {
        std::string out;
        if (FILE* p = ::popen("weston --help 2>&1", "r")) {
            char chunk[4096];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) {
                out.append(chunk, n);
            }
            ::pclose(p);
        }
        return out;
    }();
    return help;
}

// Weston's options for the headless back end with the CPU renderer and Xwayland. Weston 10
// names its back ends by their modules and gives each back end its own --use-pixman; later
// releases take the back end's bare name and one --renderer for all.
std::vector<std::string> weston_arguments(int width, int height, const std::string& socket,
                                          const std::string& log) {
    const std::string& help = weston_help();
    const bool modules = help.find("headless-backend.so") != std::string::npos;
    const bool renderer = help.find("--renderer") != std::string::npos;
    return {"weston",
            modules ? "--backend=headless-backend.so" : "--backend=headless",
            renderer ? "--renderer=pixman" : "--use-pixman",
            "--xwayland",
            "--no-config",
            "--idle-time=0",
            "--socket=" + socket,
            "--log=" + log,
            "--width=" + std::to_string(width),
            "--height=" + std::to_string(height)};
}

} // namespace

std::string weston_desktop::missing() {
    if (program_on_path("weston").empty()) {
        return "weston";
    }
    if (program_on_path("Xwayland").empty()) {
        return "Xwayland";
    }
    return "";
}

weston_desktop::weston_desktop(int width, int height) {
    // Weston demands a runtime directory that only its user may enter, as mkdtemp makes.
    char dir[] = "/tmp/gomoku-weston-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        throw std::runtime_error("no runtime directory for weston");
    }
    runtime_dir_ = dir;
    const std::string log_file = runtime_dir_ + "/weston.log";
    auto args = weston_arguments(width, height, "wayland-gomoku", log_file);
    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own, so that its clients and Xwayland end with it.
        setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        const int out =
            ::open((runtime_dir_ + "/clients.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        auto argv = c_args(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Also here, so that the group exists before stop() can signal it.
    setpgid(pid_, pid_);
    // Weston's log names Xwayland's display as soon as it listens there, in a line of its
    // own; the number counts once its line has ended.
    const std::string listening = "listening on display :";
    const auto end = clock_type::now() + milliseconds(30000);
    while (clock_type::now() < end) {
        std::ifstream in(log_file);
        std::ostringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        const std::size_t at = text.find(listening);
        if (at != std::string::npos) {
            const std::size_t from = at + listening.size();
            const std::size_t to = text.find_first_not_of("0123456789", from);
            if (to != std::string::npos && to > from && text[to] == '\n') {
                display_ = ":" + text.substr(from, to - from);
                return;
            }
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    const std::string seen = log();
    stop();
    throw std::runtime_error("weston did not start Xwayland: " + seen);
}

weston_desktop::~weston_desktop() {
    stop();
}

void weston_desktop::stop() {
    if (pid_ > 0) {
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Whatever of the group outlives weston, Xwayland among them, goes with it.
        kill(-pid_, SIGKILL);
        pid_ = -1;
    }
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
        runtime_dir_.clear();
    }
}

std::vector<std::string> weston_desktop::wayland_environment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=wayland-gomoku"};
}

std::string weston_desktop::log() const {
    std::string out;
    for (const char* name : {"/weston.log", "/clients.log"}) {
        std::ifstream in(runtime_dir_ + name);
        std::ostringstream all;
        all << in.rdbuf();
        out += all.str();
    }
    return out;
}
