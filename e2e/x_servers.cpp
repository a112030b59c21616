// Starts and stops the private Xvfb and Xnest servers and serves the fake X servers'
// connections, for the end-to-end tests.
#include "x_servers.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// A listening socket file at the path, in /tmp/.X11-unix.
int listen_at_file(const std::string& path) {
    ::mkdir("/tmp/.X11-unix", 01777);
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

// A listening socket file named "socket" in a new directory of its own.
int listen_in_own_directory(std::string& directory, std::string& file) {
    char name[] = "/tmp/gomoku-fake-x-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        throw std::runtime_error("no directory for the fake server");
    }
    directory = name;
    file = directory + "/socket";
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, file.c_str(), file.size());
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
        ::close(s);
        throw std::runtime_error("no socket file for the fake server");
    }
    return s;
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
