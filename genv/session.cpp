// The session's start and end: made sound standard descriptors, a check that the display
// answers at all, SDL and SDL_ttf started before main and stopped after it, the signals
// that end the game, the window's title, and what happens when memory runs out.
#include "session.hpp"

#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace genv {

silence::silence() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        saved_[i] = null < 0 ? -1 : ::fcntl(i + 1, F_DUPFD_CLOEXEC, 3);
        if (saved_[i] >= 0) {
            ::dup2(null, i + 1);
        }
    }
    if (null >= 0) {
        ::close(null);
    }
}

silence::~silence() {
    for (int i = 0; i < 2; ++i) {
        if (saved_[i] >= 0) {
            ::dup2(saved_[i], i + 1);
            ::close(saved_[i]);
        }
    }
}

namespace {

Display* x_display = nullptr;
int x_fd = -1;
int signal_fd = -1;
int screen_w = 0, screen_h = 0;

// Descriptors 0, 1 and 2 closed by the parent would otherwise be handed to the first files
// and sockets opened, and a write meant for the console would land in the X connection.
// Each closed one is opened on /dev/null before anything else is opened.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null != fd) {
                _exit(1); // Descriptors below fd are open, so only a failure lands here.
            }
        }
    }
}

// Out of memory anywhere, the game ends with status 1 and says nothing.
void out_of_memory() {
    _exit(1);
}

// A display that went away ends the game silently, as when its window is closed.
int display_lost(Display*) {
    _exit(0);
}

// The name of the running executable, which SDL also gives the window as its class: a
// window manager and a task bar then show the program's own name as the window's title.
std::string program_name() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        const char* slash = std::strrchr(path, '/');
        return slash != nullptr ? slash + 1 : path;
    }
    return program_invocation_short_name;
}

// How the display's server met the kit's own connection set-up.
enum class display_check { answered, silent, unknown };

using clock_ms = long long;
clock_ms now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return clock_ms(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool ready(int fd, short events, clock_ms deadline) {
    for (;;) {
        const clock_ms left = deadline - now_ms();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

// A non-blocking connection to the address, or -1 when none is made before the deadline.
int connect_by(int family, const sockaddr* address, socklen_t length, clock_ms deadline) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, address, length) == 0) {
        return fd;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (errno == EINPROGRESS && ready(fd, POLLOUT, deadline) &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        return fd;
    }
    ::close(fd);
    return -1;
}

int connect_local(int number, clock_ms deadline) {
    // Xlib on Linux tries the abstract socket first, then the file.
    for (int abstract = 1; abstract >= 0; --abstract) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(a.sun_path + abstract, path.c_str(), path.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + abstract +
                                           path.size() + (abstract ? 0 : 1));
        const int fd = connect_by(AF_UNIX, reinterpret_cast<sockaddr*>(&a), length, deadline);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

int connect_tcp(const std::string& host, int number, clock_ms deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = connect_by(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    }
    ::freeaddrinfo(found);
    return fd;
}

// Opens a connection to the display in $DISPLAY as Xlib would and sends the connection
// set-up without credentials: a live server answers (success, failure or a request to
// authenticate), however slow it is; one that accepted and never answers is silent. Forms
// of $DISPLAY it does not know, and displays it cannot reach, are left to Xlib to judge.
display_check check_display(int seconds) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') {
        return display_check::unknown;
    }
    const std::string name = env;
    const auto colon = name.rfind(':');
    if (colon == std::string::npos || (colon > 0 && name[colon - 1] == ':')) {
        return display_check::unknown; // no display number, or DECnet
    }
    std::string host = name.substr(0, colon);
    const std::string rest = name.substr(colon + 1);
    const std::string digits = rest.substr(0, rest.find('.'));
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return display_check::unknown;
    }
    const int number = std::atoi(digits.c_str());
    bool local = host.empty() || host == "unix";
    const auto slash = host.find('/');
    if (slash != std::string::npos) {
        const std::string protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
        if (protocol == "unix") {
            local = true;
        } else if (protocol == "tcp" || protocol == "inet" || protocol == "inet6") {
            local = false;
        } else {
            return display_check::unknown;
        }
    }
    if (!local && host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (!local && host.empty()) {
        return display_check::unknown;
    }

    const clock_ms deadline = now_ms() + clock_ms(seconds) * 1000;
    const int fd = local ? connect_local(number, deadline) : connect_tcp(host, number, deadline);
    if (fd < 0) {
        return display_check::unknown;
    }
    // Byte order 'l', protocol 11.0, no authorisation name or data.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    display_check result = display_check::silent;
    if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup) &&
        ready(fd, POLLIN, deadline)) {
        unsigned char reply[8];
        result = ::recv(fd, reply, sizeof reply, 0) > 0 ? display_check::answered
                                                        : display_check::unknown;
    }
    ::close(fd);
    return result;
}

// How long a display may take to answer the set-up: a dead or stopped server is told from
// a slow one within this time; a slow one then starts however long SDL's start-up takes.
constexpr int answer_seconds = 5;

class session_guard {
  public:
    session_guard() {
        open_standard_descriptors();
        std::set_new_handler(out_of_memory);

        // Without a choice of the user's, only the window system will do: Debian's SDL
        // would otherwise fall back to drawing in the terminal.
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver == nullptr || *driver == '\0') {
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            driver = "x11";
        }

        // SIGINT and SIGTERM end the game between two events. Blocked before SDL starts
        // any thread, they are never delivered to a handler: the input stream reads them
        // from a descriptor, both while it waits and between events.
        sigset_t quit_signals;
        sigemptyset(&quit_signals);
        sigaddset(&quit_signals, SIGINT);
        sigaddset(&quit_signals, SIGTERM);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &quit_signals, &before);
        signal_fd = ::signalfd(-1, &quit_signals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signal_fd < 0) {
            // Nothing could read them: they are let through again, so that they still end
            // the program, if not between two events.
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }

        if (std::strcmp(driver, "x11") == 0 &&
            check_display(answer_seconds) == display_check::silent) {
            _exit(1);
        }
        bool ok;
        {
            silence quiet;
            ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) == 0;
            if (ok) {
                SDL_EnableUNICODE(1);
                // SDL_ttf starts with SDL, as the kit's platform has it, though the
                // built-in face needs no font file: a broken FreeType shows now, at start-up.
                ok = TTF_Init() == 0;
            }
        }
        if (!ok) {
            _exit(1);
        }
        // SDL 1.2 runs its timer service as a thread that wakes every millisecond, for as
        // long as the service runs, whether or not a timer is set. Nothing here ever sets
        // one, so once the service is known to start it is stopped again: an idle game
        // then sleeps until the window system has something to say.
        SDL_QuitSubSystem(SDL_INIT_TIMER);
        // Before the first video mode is set, SDL reports the desktop's own size.
        if (const SDL_VideoInfo* video = SDL_GetVideoInfo()) {
            screen_w = video->current_w > 0 ? video->current_w : 0;
            screen_h = video->current_h > 0 ? video->current_h : 0;
        }
        const std::string title = program_name();
        SDL_WM_SetCaption(title.c_str(), title.c_str());
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11) {
            x_display = info.info.x11.display;
            x_fd = ConnectionNumber(x_display);
            XSetIOErrorHandler(display_lost);
        }
        SDL_SetEventFilter(keep_filtered_event);
    }
    ~session_guard() {
        TTF_Quit();
        SDL_Quit();
    }
    session_guard(const session_guard&) = delete;
    session_guard& operator=(const session_guard&) = delete;
};

// Constructed before main, destroyed after it.
session_guard started;

} // namespace

namespace session {

int screen_width() {
    return screen_w;
}

int screen_height() {
    return screen_h;
}

Display* display() {
    return x_display;
}

int display_fd() {
    return x_fd;
}

int quit_signal_fd() {
    return signal_fd;
}

bool take_quit_signal() {
    if (signal_fd < 0) {
        return false;
    }
    signalfd_siginfo info;
    return ::read(signal_fd, &info, sizeof info) == ssize_t(sizeof info);
}

} // namespace session
} // namespace genv
