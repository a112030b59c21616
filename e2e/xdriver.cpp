#include "xdriver.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

void pause_briefly() {
    std::this_thread::sleep_for(milliseconds(2));
}

std::vector<char*> c_args(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (std::string& a : args) {
        out.push_back(&a[0]);
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

std::string gomoku_binary() {
    const char* path = std::getenv("GOMOKU_BINARY");
    return path && *path ? path : GOMOKU_DEFAULT_BINARY;
}

std::string artefact_dir() {
    const char* dir = std::getenv("E2E_ARTEFACTS");
    std::string d = dir && *dir ? dir : "e2e-artefacts";
    ::mkdir(d.c_str(), 0755);
    return d;
}

xvfb::xvfb(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 3);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> args = {
            "Xvfb",      "-displayfd", "3",
            "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
            "-nolisten", "tcp",        "-noreset"};
        auto argv = c_args(args);
        execvp("Xvfb", argv.data());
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

xclient::xclient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    int event_base, error_base, major, minor;
    if (dpy_ == nullptr || !XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) {
        throw std::runtime_error("no X connection with XTEST");
    }
}

xclient::~xclient() {
    XCloseDisplay(dpy_);
}

namespace {

// X errors (a window that vanished between listing and asking) are expected here.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

Window xclient::wait_window(int width, int height, milliseconds deadline) {
    XSetErrorHandler(ignore_errors);
    const auto end = clock_type::now() + deadline;
    do {
        Window root_return, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent, &children, &n)) {
            for (unsigned i = n; i-- > 0;) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy_, children[i], &a) && a.width == width &&
                    a.height == height && a.map_state == IsViewable) {
                    const Window w = children[i];
                    XFree(children);
                    return w;
                }
            }
            if (children) {
                XFree(children);
            }
        }
        pause_briefly();
    } while (clock_type::now() < end);
    return 0;
}

namespace {

std::string text_property(Display* dpy, Window w, Atom name, Atom type) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, name, 0, 1024, False, type, &actual, &format, &n, &after,
                           &data) == Success &&
        data != nullptr) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return out;
}

} // namespace

xclient::names xclient::window_names(Window w) {
    XSetErrorHandler(ignore_errors);
    names n;
    n.wm_name = text_property(dpy_, w, XA_WM_NAME, XA_STRING);
    n.net_wm_name = text_property(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False),
                                  XInternAtom(dpy_, "UTF8_STRING", False));
    // Two strings, each ended by a NUL: instance name and class name.
    const std::string cls = text_property(dpy_, w, XA_WM_CLASS, XA_STRING);
    const auto nul = cls.find('\0');
    n.wm_class = nul == std::string::npos
                     ? cls
                     : cls.substr(0, nul) + "/" + cls.substr(nul + 1, cls.size() - nul - 2);
    return n;
}

bool xclient::window_gone(Window w) {
    XWindowAttributes a;
    XSetErrorHandler(ignore_errors);
    return !XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable;
}

picture xclient::grab(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) {
        return picture();
    }
    XImage* img =
        XGetImage(dpy_, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (img == nullptr) {
        return picture();
    }
    picture p(a.width, a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long v = XGetPixel(img, x, y);
            p.pixels[std::size_t(y) * a.width + x] = {int((v & img->red_mask) >> 16),
                                                      int((v & img->green_mask) >> 8),
                                                      int(v & img->blue_mask)};
        }
    }
    XDestroyImage(img);
    return p;
}

::testing::AssertionResult xclient::wait_for(Window w, const picture& want, const std::string& tag,
                                             milliseconds deadline) {
    const auto end = clock_type::now() + deadline;
    picture got;
    do {
        got = grab(w);
        if (got == want) {
            return ::testing::AssertionSuccess();
        }
        pause_briefly();
    } while (clock_type::now() < end);
    const std::string base = artefact_dir() + "/" + tag;
    write_png(got, base + "-actual.png");
    write_png(want, base + "-expected.png");
    return same_picture(got, want)
           << " (pictures in " << base << "-actual.png and " << base << "-expected.png)";
}

void xclient::move_root(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XFlush(dpy_);
}

void xclient::move(Window w, int x, int y) {
    int rx, ry;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    move_root(rx, ry);
}

void xclient::button(int b, bool down) {
    XTestFakeButtonEvent(dpy_, unsigned(b), down, CurrentTime);
    XFlush(dpy_);
}

void xclient::click(Window w, int x, int y, int b) {
    move(w, x, y);
    button(b, true);
    button(b, false);
}

void xclient::key(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), down, CurrentTime);
    XFlush(dpy_);
}

void xclient::tap(unsigned long keysym) {
    key(keysym, true);
    key(keysym, false);
}

void xclient::close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
}

void xclient::sync() {
    XSync(dpy_, False);
}

game_process::game_process(const std::string& display, const std::vector<std::string>& args,
                           bool set_display, const std::string& binary) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        if (set_display) {
            setenv("DISPLAY", display.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        unsetenv("SDL_VIDEODRIVER");
        std::vector<std::string> argv_strings = {binary};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        auto argv = c_args(argv_strings);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
}

game_process::~game_process() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

void game_process::drain() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) {
        captured_.append(buf, std::size_t(n));
    }
}

int game_process::wait_exit(milliseconds deadline) {
    const auto end = clock_type::now() + deadline;
    while (!exited_) {
        drain();
        int status;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            break;
        }
        if (clock_type::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            status_ = -1;
            break;
        }
        pause_briefly();
    }
    drain();
    return status_;
}

std::string game_process::output() {
    drain();
    return captured_;
}

bool game_process::idle() {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= line.size() ||
        line[close_paren + 2] != 'S') {
        return false;
    }
    std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    // Kernels that hide wait channels show 0; the sleeping state alone must do there.
    return where.find("poll") != std::string::npos || where == "0";
}

bool game_process::wait_idle(milliseconds deadline) {
    // Seen asleep twice a little apart, so that events still on their way through the
    // server's output buffers have had time to wake it.
    const auto end = clock_type::now() + deadline;
    int seen = 0;
    do {
        seen = idle() ? seen + 1 : 0;
        if (seen == 2) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    } while (clock_type::now() < end);
    return false;
}
