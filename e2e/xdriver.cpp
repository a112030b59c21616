// The end-to-end driver: private Xvfb servers, the XTEST client, the game as a child
// process, the delaying proxy and the broken servers the lifecycle tests meet.
#include "xdriver.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

namespace {

// The windows a window manager manages, from its client list on the root window; none
// without a manager.
std::vector<Window> managed_windows(Display* dpy) {
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False),
                           0, 1024, False, XA_WINDOW, &actual, &format, &n, &after,
                           &data) == Success &&
        data != nullptr) {
        // Format 32 arrives as longs, whatever their size.
        const long* v = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; format == 32 && i < n; ++i) {
            out.push_back(Window(v[i]));
        }
        XFree(data);
    }
    return out;
}

} // namespace

Window xclient::wait_window(int width, int height, milliseconds deadline) {
    XSetErrorHandler(ignore_errors);
    const auto end = clock_type::now() + deadline;
    auto fits = [&](Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy_, w, &a) && a.width == width && a.height == height &&
               a.map_state == IsViewable;
    };
    do {
        Window root_return, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent, &children, &n)) {
            for (unsigned i = n; i-- > 0;) {
                if (fits(children[i])) {
                    const Window w = children[i];
                    XFree(children);
                    return w;
                }
            }
            if (children) {
                XFree(children);
            }
        }
        for (Window w : managed_windows(dpy_)) {
            if (fits(w)) {
                return w;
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

std::vector<xclient::icon> xclient::window_icon(Window w) {
    XSetErrorHandler(ignore_errors);
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<icon> icons;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_ICON", False), 0, 1 << 24, False,
                           XA_CARDINAL, &actual, &format, &n, &after, &data) != Success ||
        data == nullptr) {
        return icons;
    }
    // Format 32 arrives as longs, whatever their size; each picture is its width, its
    // height and its pixels. A picture cut short by the end of the data is left out.
    const long* v = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; format == 32 && i + 2 <= n;) {
        const unsigned long width = static_cast<unsigned long>(v[i]);
        const unsigned long height = static_cast<unsigned long>(v[i + 1]);
        i += 2;
        if (width * height > n - i) {
            break;
        }
        icon picture{unsigned(width), unsigned(height), {}};
        for (unsigned long k = 0; k < width * height; ++k) {
            picture.argb.push_back(std::uint32_t(v[i + k]));
        }
        icons.push_back(std::move(picture));
        i += width * height;
    }
    XFree(data);
    return icons;
}

void xclient::set_monitors(const std::vector<area>& monitors) {
    const Window root = DefaultRootWindow(dpy_);
    XRRScreenResources* resources = XRRGetScreenResources(dpy_, root);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const bool takes_output = i == 0 && resources != nullptr && resources->noutput > 0;
        XRRMonitorInfo* m = XRRAllocateMonitor(dpy_, takes_output ? 1 : 0);
        m->name = XInternAtom(dpy_, ("monitor-" + std::to_string(i)).c_str(), False);
        m->x = monitors[i].x;
        m->y = monitors[i].y;
        m->width = monitors[i].width;
        m->height = monitors[i].height;
        // About 96 pixels an inch.
        m->mwidth = monitors[i].width * 254 / 960;
        m->mheight = monitors[i].height * 254 / 960;
        if (takes_output) {
            m->outputs[0] = resources->outputs[0];
        }
        XRRSetMonitor(dpy_, root, m);
        XFree(m);
    }
    if (resources != nullptr) {
        XRRFreeScreenResources(resources);
    }
    XSync(dpy_, False);
}

xclient::area xclient::placement(Window w) {
    XSetErrorHandler(ignore_errors);
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    if (!XGetWindowAttributes(dpy_, w, &a) ||
        !XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child)) {
        return {0, 0, 0, 0};
    }
    return {x, y, a.width, a.height};
}

bool xclient::position_left_to_manager(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(dpy_, w, &hints, &supplied)) {
        return true;
    }
    return (hints.flags & (USPosition | PPosition)) == 0;
}

Window xclient::cover(const area& where, rgb colour) {
    XColor c{};
    c.red = static_cast<unsigned short>(colour.r * 257);
    c.green = static_cast<unsigned short>(colour.g * 257);
    c.blue = static_cast<unsigned short>(colour.b * 257);
    XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = c.pixel;
    const Window w =
        XCreateWindow(dpy_, DefaultRootWindow(dpy_), where.x, where.y, unsigned(where.width),
                      unsigned(where.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy_, w);
    XSync(dpy_, False);
    return w;
}

void xclient::iconify(Window w) {
    XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
    XFlush(dpy_);
}

namespace {

// Sends a client message about window `about` of this type, its first datum `first` and
// the current time as its second, to window `to` with the event mask given.
void send_message(Display* d, Window about, const char* type, long first, Window to, long mask) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, to, False, mask, &e);
    XFlush(d);
}

} // namespace

void xclient::activate(Window w) {
    // The source 2 is a pager, which acts for the user.
    send_message(dpy_, w, "_NET_ACTIVE_WINDOW", 2, DefaultRootWindow(dpy_),
                 SubstructureRedirectMask | SubstructureNotifyMask);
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
    // Each channel scaled from its own width to 8 bits, so that any TrueColor depth reads
    // back in the same terms as the pictures the tests expect. The masks are read once.
    struct channel {
        unsigned long mask;
        int shift = 0;
        unsigned long top = 0;
        explicit channel(unsigned long m) : mask(m) {
            while (mask != 0 && (mask >> shift & 1) == 0) {
                ++shift;
            }
            top = mask >> shift;
        }
        int operator()(unsigned long v) const {
            return top == 0 ? 0 : int((((v & mask) >> shift) * 255 + top / 2) / top);
        }
    };
    const channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
    picture p(a.width, a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long v = XGetPixel(img, x, y);
            p.pixels[std::size_t(y) * a.width + x] = {r(v), g(v), b(v)};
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
    send_message(dpy_, w, "WM_PROTOCOLS", long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False)), w,
                 NoEventMask);
}

void xclient::send_made_up(Window w, XEvent e, long mask) {
    std::vector<Window> targets = {w};
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy_, w, &root, &parent, &children, &n)) {
        targets.insert(targets.end(), children, children + n);
        XFree(children);
    }
    for (Window t : targets) {
        e.xany.window = t;
        if (e.type == ConfigureNotify) {
            e.xconfigure.event = t;
        }
        XSendEvent(dpy_, t, False, mask, &e);
    }
    XFlush(dpy_);
}

void xclient::made_up_configure(Window w, int width, int height) {
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.width = width;
    e.xconfigure.height = height;
    send_made_up(w, e, StructureNotifyMask);
}

void xclient::made_up_key(Window w, unsigned long keysym, bool down) {
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.root = DefaultRootWindow(dpy_);
    e.xkey.time = CurrentTime;
    e.xkey.keycode = XKeysymToKeycode(dpy_, keysym);
    e.xkey.same_screen = True;
    send_made_up(w, e, down ? KeyPressMask : KeyReleaseMask);
}

void xclient::made_up_button(Window w, int x, int y, int b, bool down) {
    XEvent e{};
    e.xbutton.type = down ? ButtonPress : ButtonRelease;
    e.xbutton.root = DefaultRootWindow(dpy_);
    e.xbutton.time = CurrentTime;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = unsigned(b);
    e.xbutton.state = down ? 0 : Button1Mask << (b - 1);
    e.xbutton.same_screen = True;
    send_made_up(w, e, down ? ButtonPressMask : ButtonReleaseMask);
}

void xclient::sync() {
    // The first answer comes once the server has handled every request sent before it, but
    // it may leave the server just ahead of the events those requests made for others. The
    // server flushes all its output before it reads the second request, so by the second
    // answer those events are in the other clients' sockets.
    XSync(dpy_, False);
    XSync(dpy_, False);
}

launch game_on(const std::string& display) {
    launch l;
    l.display = display;
    return l;
}

child_process::child_process(const launch& what) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        if (what.display) {
            setenv("DISPLAY", what.display->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        unsetenv("SDL_VIDEODRIVER");
        for (const std::string& setting : what.env) {
            putenv(const_cast<char*>(setting.c_str()));
        }
        if (what.gdk_scale.empty()) {
            unsetenv("GDK_SCALE");
        } else {
            setenv("GDK_SCALE", what.gdk_scale.c_str(), 1);
        }
        if (what.block_alarm) {
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            sigprocmask(SIG_BLOCK, &alarm, nullptr);
        }
        if (what.ignore_alarm) {
            signal(SIGALRM, SIG_IGN);
        }
        if (what.ignore_interrupt) {
            signal(SIGINT, SIG_IGN);
        }
        if (what.address_space_kib > 0) {
            const rlim_t bytes = rlim_t(what.address_space_kib) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (what.file_size_kib > 0) {
            const rlim_t bytes = rlim_t(what.file_size_kib) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (int fd : what.closed) {
            ::close(fd);
        }
        std::vector<std::string> argv_strings = {what.program};
        argv_strings.insert(argv_strings.end(), what.args.begin(), what.args.end());
        auto argv = c_args(argv_strings);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
}

child_process::~child_process() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

void child_process::drain() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) {
        captured_.append(buf, std::size_t(n));
    }
}

int child_process::wait_exit(milliseconds deadline) {
    if (!ended_within(deadline)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        status_ = -1;
        drain();
    }
    return status_;
}

std::string child_process::output() {
    drain();
    return captured_;
}

bool child_process::ended_within(milliseconds deadline) {
    const auto end = clock_type::now() + deadline;
    while (!exited_) {
        drain();
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            break;
        }
        if (clock_type::now() >= end) {
            return false;
        }
        pause_briefly();
    }
    drain();
    return true;
}

namespace {

std::string proc_path(pid_t pid, const std::string& entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// One answer of the kernel's sock_diag about a local socket: the bytes waiting unread in
// its receive queue, the inode of the socket at its other end, and the address it is
// bound to ('@' first for an abstract one; empty when unbound).
struct local_socket {
    std::uint32_t unread = 0, peer = 0;
    std::string address;
};

// Asks sock_diag about the local socket of this inode. Nothing where the kernel has no
// sock_diag for local sockets (built without CONFIG_UNIX_DIAG) or knows no such socket.
std::optional<local_socket> ask_about_local_socket(std::uint32_t inode) {
    const int s = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_UNIX;
    question.request.udiag_states = ~0u;
    question.request.udiag_ino = inode;
    question.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    // The socket's cookie is not known from outside: ask for it by its inode alone.
    question.request.udiag_cookie[0] = question.request.udiag_cookie[1] = ~0u;
    alignas(nlmsghdr) char answer[8192];
    ssize_t n = -1;
    if (send(s, &question, sizeof question, 0) == ssize_t(sizeof question)) {
        n = recv(s, answer, sizeof answer, 0);
    }
    ::close(s);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n < ssize_t(sizeof *h) || !NLMSG_OK(h, std::size_t(n)) ||
        h->nlmsg_type != SOCK_DIAG_BY_FAMILY) {
        return std::nullopt;
    }
    local_socket found;
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
    int left = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *message));
    for (auto* a = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(a, left);
         a = RTA_NEXT(a, left)) {
        const char* data = static_cast<const char*>(RTA_DATA(a));
        const std::size_t size = RTA_PAYLOAD(a);
        if (a->rta_type == UNIX_DIAG_RQLEN && size >= sizeof(unix_diag_rqlen)) {
            found.unread = reinterpret_cast<const unix_diag_rqlen*>(data)->udiag_rqueue;
        } else if (a->rta_type == UNIX_DIAG_PEER && size >= sizeof(std::uint32_t)) {
            std::memcpy(&found.peer, data, sizeof found.peer);
        } else if (a->rta_type == UNIX_DIAG_NAME && size > 0) {
            found.address = data[0] == '\0' ? "@" + std::string(data + 1, size - 1)
                                            : std::string(data, strnlen(data, size));
        }
    }
    return found;
}

// The bytes waiting unread in each TCP socket's receive queue (rx_queue), by inode, as
// the process's network namespace lists them.
std::map<std::uint32_t, unsigned long> tcp_receive_queues(pid_t pid) {
    std::map<std::uint32_t, unsigned long> queues;
    for (const char* table : {"net/tcp", "net/tcp6"}) {
        std::ifstream in(proc_path(pid, table));
        std::string line;
        std::getline(in, line); // the column headings
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queued, timer, retransmits, uid, timeout;
            std::uint32_t inode = 0;
            if (fields >> slot >> local >> remote >> state >> queued >> timer >> retransmits >>
                uid >> timeout >> inode) {
                const auto colon = queued.find(':');
                if (colon != std::string::npos) {
                    queues[inode] = std::strtoul(queued.c_str() + colon + 1, nullptr, 16);
                }
            }
        }
    }
    return queues;
}

// The number in a /proc/<pid>/fd link such as "socket:[1234]" of this kind, or 0.
std::uint32_t inode_of(const std::string& link, const std::string& kind) {
    if (link.compare(0, kind.size() + 2, kind + ":[") != 0) {
        return 0;
    }
    return std::uint32_t(std::strtoul(link.c_str() + kind.size() + 2, nullptr, 10));
}

// How the descriptor was opened (O_RDONLY, O_WRONLY or O_RDWR), from its fdinfo.
int access_mode(pid_t pid, const std::string& fd) {
    std::ifstream info(proc_path(pid, "fdinfo/" + fd));
    std::string key, flags;
    while (info >> key >> flags) {
        if (key == "flags:") {
            return int(std::strtol(flags.c_str(), nullptr, 8)) & O_ACCMODE;
        }
    }
    return -1;
}

// The bytes waiting in the pipe behind the process's descriptor, opened anew through
// /proc so that nothing is taken out of it.
std::optional<int> bytes_in_pipe(pid_t pid, const std::string& fd) {
    const int own = ::open(proc_path(pid, "fd/" + fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) {
        return std::nullopt;
    }
    int n = 0;
    const bool known = ioctl(own, FIONREAD, &n) == 0;
    ::close(own);
    return known ? std::optional<int>(n) : std::nullopt;
}

} // namespace

child_process::wait_seen child_process::main_thread_wait() const {
    wait_seen seen;
    std::ifstream stat(proc_path(pid_, "stat"));
    std::string line;
    std::getline(stat, line);
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= line.size()) {
        seen.ended = true;
        return seen;
    }
    const char state = line[close_paren + 2];
    seen.ended = state == 'Z' || state == 'X';
    if (state != 'S') {
        return seen;
    }
    std::ifstream status(proc_path(pid_, "status"));
    std::string key;
    long count = 0;
    while (status >> key) {
        if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") &&
            status >> count) {
            seen.switches += count;
        }
    }
    // The kit waits for input in poll on two descriptors, the X connection and its signal
    // pipe; xcb waits for a reply in poll on the connection alone, which is no idle game
    // (SDL may be opening the window still). The call's number and arguments tell them
    // apart, where the kernel shows them.
    std::ifstream syscall(proc_path(pid_, "syscall"));
    long number = -1;
    std::string first_argument, descriptors;
    if (syscall >> number >> first_argument >> descriptors) {
        const bool polling = number == 7 /* poll */ || number == 271 /* ppoll */;
        seen.in_kit_poll = polling && std::strtoul(descriptors.c_str(), nullptr, 16) == 2;
        return seen;
    }
    std::ifstream wchan(proc_path(pid_, "wchan"));
    std::string where;
    std::getline(wchan, where);
    // Kernels that hide wait channels show 0; the sleeping state alone must do there.
    seen.in_kit_poll = where.find("poll") != std::string::npos || where == "0";
    return seen;
}

namespace {

// Each open descriptor of the process, by number, with what /proc says it is.
std::vector<std::pair<std::string, std::string>> open_descriptors(pid_t pid) {
    std::vector<std::pair<std::string, std::string>> found;
    if (DIR* d = opendir(proc_path(pid, "fd").c_str())) {
        while (const dirent* e = readdir(d)) {
            char target[64] = {};
            if (e->d_name[0] != '.' &&
                readlink(proc_path(pid, std::string("fd/") + e->d_name).c_str(), target,
                         sizeof target - 1) > 0) {
                found.emplace_back(e->d_name, target);
            }
        }
        closedir(d);
    }
    return found;
}

// Combines what two looks found: something unread anywhere wins over not knowing.
void add(child_process_unread& so_far, child_process_unread seen) {
    if (so_far != child_process_unread::something && seen != child_process_unread::nothing) {
        so_far = seen;
    }
}

} // namespace

child_process::unread child_process::unread_on_x_connections() const {
    // The game's connections to an X server are its local sockets whose peer is bound at
    // the server's socket name, and its TCP sockets (to a server or to a proxy on
    // 127.0.0.1: the game opens no others). Where the kernel has no sock_diag for local
    // sockets, what waits on them is not known.
    const std::map<std::uint32_t, unsigned long> tcp = tcp_receive_queues(pid_);
    unread found = unread::nothing;
    for (const auto& [fd, target] : open_descriptors(pid_)) {
        const std::uint32_t socket = inode_of(target, "socket");
        if (socket == 0) {
            continue;
        }
        if (const auto queue = tcp.find(socket); queue != tcp.end()) {
            add(found, queue->second > 0 ? unread::something : unread::nothing);
            continue;
        }
        const std::optional<local_socket> local = ask_about_local_socket(socket);
        const std::optional<local_socket> peer =
            local && local->peer ? ask_about_local_socket(local->peer) : std::nullopt;
        if (!local) {
            add(found, unread::unknown);
        } else if (peer && peer->address.find("/.X11-unix/X") != std::string::npos) {
            add(found, local->unread > 0 ? unread::something : unread::nothing);
        }
    }
    return found;
}

child_process::unread child_process::unread_in_signal_pipe() const {
    // The signal pipe is the one whose both ends the game holds; its standard output and
    // error are the write end of a pipe that the test reads.
    std::map<std::uint32_t, std::string> read_ends;
    std::set<std::uint32_t> write_ends;
    for (const auto& [fd, target] : open_descriptors(pid_)) {
        if (const std::uint32_t pipe = inode_of(target, "pipe")) {
            if (access_mode(pid_, fd) == O_RDONLY) {
                read_ends[pipe] = fd;
            } else {
                write_ends.insert(pipe);
            }
        }
    }
    unread found = unread::nothing;
    for (const auto& [pipe, fd] : read_ends) {
        if (write_ends.count(pipe) > 0) {
            const std::optional<int> bytes = bytes_in_pipe(pid_, fd);
            add(found, !bytes ? unread::unknown : *bytes > 0 ? unread::something : unread::nothing);
        }
    }
    return found;
}

child_process::look child_process::look_at() const {
    const wait_seen before = main_thread_wait();
    if (before.ended) {
        return look::ended;
    }
    if (!before.in_kit_poll) {
        return look::busy;
    }
    unread left = unread_on_x_connections();
    add(left, unread_in_signal_pipe());
    if (left == unread::something) {
        return look::busy;
    }
    // Unchanged switches mean the thread slept right through the look at its queues: no
    // input woke it meanwhile that it would be handling now.
    const wait_seen after = main_thread_wait();
    if (!after.in_kit_poll || after.switches != before.switches) {
        return look::busy;
    }
    return left == unread::nothing ? look::idle : look::asleep;
}

bool child_process::wait_asleep(milliseconds deadline) const {
    const auto end = clock_type::now() + deadline;
    do {
        const wait_seen before = main_thread_wait();
        if (before.ended) {
            return false;
        }
        // Only a sleeping thread has its switches counted.
        pause_briefly();
        if (before.switches > 0 && main_thread_wait().switches == before.switches) {
            return true;
        }
    } while (clock_type::now() < end);
    return false;
}

bool child_process::idle() const {
    const look now = look_at();
    return now == look::idle || now == look::asleep;
}

bool child_process::over_sdl2() const {
    return maps("/libSDL2-2.0.so");
}

bool child_process::maps(const std::string& name) const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int child_process::threads() const {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid_) + "/task").c_str())) {
        while (const dirent* e = readdir(d)) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

bool child_process::wait_idle(milliseconds deadline) const {
    const auto end = clock_type::now() + deadline;
    int asleep = 0;
    do {
        switch (look_at()) {
        case look::idle:
            return true;
        case look::ended:
            return false;
        case look::asleep:
            // Where the kernel does not show the queues, the game seen asleep twice a little
            // apart must do: events still on their way have most likely woken it by then.
            if (++asleep == 2) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(5));
            break;
        case look::busy:
            asleep = 0;
            pause_briefly();
            break;
        }
    } while (clock_type::now() < end);
    return false;
}

namespace {

// One client's connection through the proxy, and what the server sent it that is not due
// yet.
// Follows a client's byte stream far enough to see each request's major opcode: the
// connection set-up first, then requests by their lengths (BIG-REQUESTS included).
class request_reader {
  public:
    // The major and minor opcode of the request of this sequence number, as major * 256 +
    // minor; a core request's minor is the byte after its major opcode, of no meaning.
    unsigned request_of(unsigned sequence) const { return sent_[sequence & 0xffff]; }
    // The number of requests read so far.
    unsigned sent() const { return sequence_; }
    // True when the bytes hold the start of a request with this opcode. A request of the
    // extension `refused` other than its version query has its minor opcode replaced by
    // one the extension does not have, so that the server refuses it with BadRequest;
    // request_of() still gives the request as the client sent it.
    bool holds(char* data, std::size_t n, int opcode, int refused = 0) {
        bool found = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            head_ += data[i];
            if (set_up_ && refused != 0 && head_.size() == 2 &&
                (unsigned char)head_[0] == refused && head_[1] != 0) {
                data[i] = char(refused_minor);
            }
            found = found || take_head(opcode);
        }
        return found;
    }
    // The minor opcode a refused request is sent with.
    static constexpr int refused_minor = 0xff;

  private:
    unsigned value(std::size_t at, std::size_t size) const {
        unsigned v = 0;
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned byte = (unsigned char)head_[at + k];
            v |= little_ ? byte << (8 * k) : byte << (8 * (size - 1 - k));
        }
        return v;
    }
    bool take_head(int opcode) {
        if (!set_up_) {
            if (head_.size() < 12) {
                return false;
            }
            little_ = head_[0] == 'l';
            skip_ = (value(6, 2) + 3) / 4 * 4 + (value(8, 2) + 3) / 4 * 4;
            set_up_ = true;
            head_.clear();
            return false;
        }
        if (head_.size() < 4 || (head_.size() < 8 && value(2, 2) == 0)) {
            return false;
        }
        const bool big = value(2, 2) == 0;
        const std::size_t units = big ? value(4, 4) : value(2, 2);
        const bool match = (unsigned char)head_[0] == opcode;
        sent_[++sequence_ & 0xffff] =
            std::uint16_t((unsigned char)head_[0] << 8 | (unsigned char)head_[1]);
        skip_ = units * 4 > head_.size() ? units * 4 - head_.size() : 0;
        head_.clear();
        return match;
    }
    bool set_up_ = false, little_ = true;
    std::string head_;
    std::size_t skip_ = 0;
    unsigned sequence_ = 0;
    std::vector<std::uint16_t> sent_ = std::vector<std::uint16_t>(65536);
};

// Follows the server's byte stream to a client far enough to tell its messages apart: the
// set-up answer first, then 32-byte errors, replies and events, replies and the input
// extension's generic events with more bytes after them. Each is counted in `seen`; read()
// says whether the bytes began an answer a client waits for, the set-up's or a reply.
// Clients of this suite and the game ask in the byte order of this machine, little-endian.
class answer_reader {
  public:
    // An error that answers a request of the extension `refused` names the request's own
    // minor opcode again, as a server that refuses the extension's requests would.
    bool read(char* data, std::size_t n, proxy_counts& seen, const request_reader& requests,
              int refused = 0) {
        first_reply_ = -1;
        const long before = seen.replies + set_up_;
        for (std::size_t i = 0; i < n; ++i) {
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            head_ += data[i];
            if (set_up_ && refused != 0 && (head_.size() == 9 || head_.size() == 10) &&
                head_[0] == 0) {
                const unsigned asked = requests.request_of(unsigned(value(2, 2)));
                if (int(asked >> 8) == refused) {
                    data[i] = head_.size() == 9 ? char(asked & 0xff) : 0;
                }
            }
            take_head(seen);
        }
        return seen.replies + set_up_ != before;
    }
    // True between two of the server's messages, where another can be put.
    bool between_messages() const { return set_up_ && skip_ == 0 && head_.empty(); }

  private:
    std::size_t value(std::size_t at, std::size_t size) const {
        std::size_t v = 0;
        for (std::size_t k = 0; k < size; ++k) {
            v |= std::size_t((unsigned char)head_[at + k]) << (8 * k);
        }
        return v;
    }
    void take_head(proxy_counts& seen) {
        if (!set_up_) {
            if (head_.size() == 8) {
                skip_ = value(6, 2) * 4;
                set_up_ = true;
                head_.clear();
            }
            return;
        }
        if (head_.size() < 32) {
            return;
        }
        const int kind = (unsigned char)head_[0] & 0x7f;
        if (kind > 1) {
            events_.push_back(kind);
        }
        if (kind == 1) {
            ++seen.replies;
            if (first_reply_ < 0) {
                first_reply_ = long(value(2, 2));
            }
        } else if (kind == 35) {
            ++seen.generic_events;
        }
        skip_ = kind == 1 || kind == 35 ? value(4, 4) * 4 : 0;
        head_.clear();
    }

  public:
    // The sequence number of the first reply the last read() began, or -1.
    long first_reply_ = -1;
    // The kinds of the events read so far, for the log.
    std::vector<int> events_;

  private:
    bool set_up_ = false;
    std::string head_;
    std::size_t skip_ = 0;
};

// What the server sent, held back until `due`.
struct held_bytes {
    clock_type::time_point due;
    std::string bytes;
    bool answers;
};

struct proxied {
    int client, server;
    long index; // in the order connections were made, from 0
    std::deque<held_bytes> held;
    request_reader requests;
    answer_reader answers;
    bool answered; // the server has sent this connection something
    // Once stalled, the connection has been sent the start of an event whose rest never
    // comes, and the server's later bytes are dropped.
    bool stalled = false;
    // Asked to stall while the server was in the middle of a message.
    bool stall_pending = false;
};

// The first 32 bytes of an X input extension event (a GenericEvent) whose length promises
// 4,000 bytes more: what a link that breaks in the middle of an event leaves a client.
std::string start_of_long_event() {
    std::string e(32, '\0');
    e[0] = 35;
    e[1] = char(131);
    const std::uint32_t units = 1000;
    std::memcpy(&e[4], &units, sizeof units);
    return e;
}

// An answer that arrives while an earlier one to the same connection is still held back
// was asked for without waiting for that one: the same round trip.
void count_round_trip(const proxied& c, bool answers, proxy_counts& seen, FILE* log) {
    const bool one_held =
        std::any_of(c.held.begin(), c.held.end(), [](const held_bytes& h) { return h.answers; });
    if (answers && !one_held) {
        if (log != nullptr) {
            const unsigned r = c.answers.first_reply_ < 0
                                   ? 0
                                   : c.requests.request_of(unsigned(c.answers.first_reply_));
            std::fprintf(
                log, "%.3f connection %ld request %u.%u\n",
                std::chrono::duration<double>(clock_type::now().time_since_epoch()).count(),
                c.index, r >> 8, r & 0xff);
            std::fflush(log);
        }
        ++seen.round_trips;
        if (c.index < proxy_counts::most_connections) {
            ++seen.round_trips_of[c.index];
        }
    }
}

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

// The proxy's settings, as delay_proxy's constructor takes them, and the end of the pipe
// on which a byte asks it to stall every connection in the middle of an event.
struct proxy_setup {
    milliseconds delay;
    int cut_at_request;
    milliseconds first_set_up_delay;
    int refused_extension;
    int stall_requests;
};

// Puts the start of a long event on each connection still open, between two messages of
// the server's, and stalls it; a connection in the middle of a message stalls once that
// message is through. A connection stalled already gets 100 more of the event's bytes.
void stall(proxied& c, bool asked, proxy_counts& seen) {
    const auto due = c.held.empty() ? clock_type::now() : c.held.back().due;
    if (asked && c.stalled) {
        c.held.push_back({due, std::string(100, '\0'), false});
    } else if ((asked || c.stall_pending) && !c.stalled) {
        c.stall_pending = !c.answers.between_messages();
        if (!c.stall_pending) {
            c.stalled = true;
            ++seen.stalled;
            c.held.push_back({due, start_of_long_event(), false});
        }
    }
}

void stall_where_possible(std::vector<proxied>& conns, bool asked, proxy_counts& seen) {
    for (proxied& c : conns) {
        stall(c, asked, seen);
    }
}

[[noreturn]] void run_proxy(int listener, const std::string& server_socket,
                            const proxy_setup& setup, proxy_counts& seen) {
    const milliseconds delay = setup.delay;
    const int cut_at_request = setup.cut_at_request;
    const milliseconds first_set_up_delay = setup.first_set_up_delay;
    std::vector<proxied> conns;
    char buf[65536];
    // The major opcode of the request at which to stall, 0 for none.
    int stall_at = 0;
    // For a developer: each round trip, its time, connection and the request it answered.
    FILE* log =
        std::getenv("E2E_PROXY_LOG") ? std::fopen(std::getenv("E2E_PROXY_LOG"), "w") : nullptr;
    for (;;) {
        const auto now = clock_type::now();
        int timeout = -1;
        for (proxied& c : conns) {
            while (!c.held.empty() && c.held.front().due <= now) {
                write_all(c.client, c.held.front().bytes.data(), c.held.front().bytes.size());
                c.held.pop_front();
            }
            if (!c.held.empty()) {
                const auto wait =
                    std::chrono::duration_cast<milliseconds>(c.held.front().due - now).count() + 1;
                timeout = timeout < 0 ? int(wait) : std::min(timeout, int(wait));
            }
        }
        std::vector<pollfd> fds = {{listener, POLLIN, 0}, {setup.stall_requests, POLLIN, 0}};
        for (const proxied& c : conns) {
            fds.push_back({c.client, POLLIN, 0});
            fds.push_back({c.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            unsigned char asked;
            if (::read(setup.stall_requests, &asked, 1) != 1) {
                _exit(0); // the test that made the proxy has ended
            }
            if (asked == 0) {
                stall_where_possible(conns, true, seen);
            } else {
                stall_at = asked;
            }
        }
        bool stall_now = false;
        // Only the connections polled have results; one accepted now waits for the next poll.
        const std::size_t polled = conns.size();
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, server_socket.c_str(), sizeof a.sun_path - 1);
            if (client >= 0 && server >= 0 &&
                connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                conns.push_back(
                    {client, server, seen.connections++, {}, {}, {}, false, false, false});
            } else {
                ::close(client);
                ::close(server);
            }
        }
        std::vector<proxied> open;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            proxied& c = conns[i];
            bool alive = true;
            if (i < polled && fds[2 + 2 * i].revents != 0) {
                const ssize_t n = ::read(c.client, buf, sizeof buf);
                const unsigned before = c.requests.sent();
                if (n > 0 &&
                    c.requests.holds(buf, std::size_t(n), cut_at_request,
                                     setup.refused_extension) &&
                    cut_at_request != 0) {
                    _exit(0); // every connection closes with the process
                }
                for (unsigned q = before + 1; stall_at != 0 && q <= c.requests.sent(); ++q) {
                    if (int(c.requests.request_of(q) >> 8) == stall_at) {
                        // This connection at once, before the answer can come.
                        stall(c, !c.stalled, seen);
                        stall_now = true;
                        stall_at = 0;
                    }
                }
                if (log != nullptr && c.requests.sent() != before) {
                    std::fprintf(
                        log, "%.3f connection %ld sent",
                        std::chrono::duration<double>(clock_type::now().time_since_epoch()).count(),
                        c.index);
                    for (unsigned q = before + 1; q <= c.requests.sent(); ++q) {
                        const unsigned r = c.requests.request_of(q);
                        std::fprintf(log, " %u.%u", r >> 8, r & 0xff);
                    }
                    std::fprintf(log, "\n");
                }
                alive = n > 0 && write_all(c.server, buf, std::size_t(n));
            }
            if (alive && i < polled && fds[3 + 2 * i].revents != 0) {
                const ssize_t n = ::read(c.server, buf, sizeof buf);
                if (n > 0 && c.stalled) {
                    // What the server sends a stalled connection never reaches the client.
                } else if (n > 0) {
                    const bool answers = c.answers.read(buf, std::size_t(n), seen, c.requests,
                                                        setup.refused_extension);
                    if (log != nullptr && !c.answers.events_.empty()) {
                        std::fprintf(
                            log, "%.3f connection %ld events",
                            std::chrono::duration<double>(clock_type::now().time_since_epoch())
                                .count(),
                            c.index);
                        for (int e : c.answers.events_) {
                            std::fprintf(log, " %d", e);
                        }
                        std::fprintf(log, "\n");
                    }
                    c.answers.events_.clear();
                    count_round_trip(c, answers, seen, log);
                    // Later bytes wait behind the held set-up answer, in order.
                    const milliseconds held_for =
                        c.index == 0 && !c.answered ? std::max(delay, first_set_up_delay) : delay;
                    c.answered = true;
                    c.held.push_back(
                        {clock_type::now() + held_for, std::string(buf, std::size_t(n)), answers});
                } else {
                    alive = false;
                }
            }
            if (alive) {
                open.push_back(std::move(c));
            } else {
                if (c.index < proxy_counts::most_connections) {
                    seen.closed[c.index] = true;
                }
                ::close(c.client);
                ::close(c.server);
            }
        }
        conns = std::move(open);
        stall_where_possible(conns, stall_now, seen);
    }
}

} // namespace

delay_proxy::delay_proxy(const std::string& server_display, milliseconds delay, int cut_at_request,
                         milliseconds first_set_up_delay, int refused_extension) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int number = 0;
    for (int n = 100 + getpid() % 100; n < 400 && number == 0; ++n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(6000 + n));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            number = n;
        }
    }
    if (number == 0 || listen(listener, 16) != 0) {
        throw std::runtime_error("no port for the proxy");
    }
    display_ = "127.0.0.1:" + std::to_string(number);
    const std::string server_socket = "/tmp/.X11-unix/X" + server_display.substr(1);
    // The counts live in memory the proxy's process shares with this one.
    void* shared = mmap(nullptr, sizeof(proxy_counts), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        throw std::runtime_error("no shared memory for the proxy's counts");
    }
    counts_ = new (shared) proxy_counts();
    int stall[2];
    if (pipe2(stall, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the proxy");
    }
    pid_ = fork();
    if (pid_ == 0) {
        ::close(stall[1]);
        run_proxy(listener, server_socket,
                  {delay, cut_at_request, first_set_up_delay, refused_extension, stall[0]},
                  *counts_);
    }
    ::close(stall[0]);
    stall_ = stall[1];
    ::close(listener);
}

void delay_proxy::stall_mid_event(int at_request) {
    const unsigned char asked = static_cast<unsigned char>(at_request);
    if (::write(stall_, &asked, 1) != 1) {
        throw std::runtime_error("the proxy is gone");
    }
}

delay_proxy::~delay_proxy() {
    ::close(stall_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    munmap(counts_, sizeof(proxy_counts));
}

proxy_counts delay_proxy::counts() const {
    return *counts_;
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

namespace {

// True once `done` holds, looked at every few milliseconds until the deadline.
bool polled_until(const std::function<bool()>& done, milliseconds deadline = milliseconds(5000)) {
    const auto end = clock_type::now() + deadline;
    while (!done()) {
        if (clock_type::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

std::string installed(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

// xsettingsd reads a file only when its last line ends.
std::string whole_lines(const std::string& text) {
    return text.empty() || text.back() == '\n' ? text : text + "\n";
}

// A private file holding `text`, for a helper program to read.
std::string scratch_file(const std::string& text) {
    char name[] = "/tmp/gomoku-desktop-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
        ::close(fd);
    }
    std::ofstream(name, std::ios::trunc) << text;
    return name;
}

} // namespace

std::optional<unsigned long> settings_serial(xclient& on) {
    Display* d = on.display();
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False));
    if (owner == None) {
        return std::nullopt;
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> serial;
    if (XGetWindowProperty(d, owner, XInternAtom(d, "_XSETTINGS_SETTINGS", False), 0, 4, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 8 && count >= 8) {
        // The serial follows the byte order, in the property's own order.
        const bool big = data[0] == 1;
        unsigned long v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | data[big ? 4 + i : 7 - i];
        }
        serial = v;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return serial;
}

settings_manager::settings_manager(xclient& on, const std::string& display,
                                   const std::string& settings)
    : on_(on), file_(scratch_file(whole_lines(settings))) {
    launch run = game_on(display);
    run.program = installed("xsettingsd");
    run.args = {"-c", file_};
    process_ = std::make_unique<child_process>(run);
    ready_ = polled_until([&] { return settings_serial(on_).has_value(); });
}

settings_manager::~settings_manager() {
    stop();
    ::unlink(file_.c_str());
}

bool settings_manager::change(const std::string& settings) {
    const auto before = settings_serial(on_);
    std::ofstream(file_, std::ios::trunc) << whole_lines(settings);
    // A SIGHUP that reaches xsettingsd while it is still reloading for the one before can
    // go unheeded, so it is sent again while the property stays as it was.
    for (int attempt = 0; attempt < 10; ++attempt) {
        ::kill(process_->pid(), SIGHUP);
        if (polled_until([&] { return settings_serial(on_) != before; }, milliseconds(500))) {
            return true;
        }
    }
    return false;
}

bool settings_manager::stop() {
    if (!process_) {
        return true;
    }
    ::kill(process_->pid(), SIGTERM);
    process_->wait_exit();
    process_.reset();
    return polled_until([&] { return !settings_serial(on_).has_value(); });
}

bool settings_manager::available() {
    return !installed("xsettingsd").empty() && !installed("xrdb").empty();
}

bool set_resources(const std::string& display, const std::string& text) {
    const std::string file = scratch_file(text);
    launch run = game_on(display);
    run.program = installed("xrdb");
    run.args = text.empty() ? std::vector<std::string>{"-remove"}
                            : std::vector<std::string>{"-nocpp", "-load", file};
    child_process xrdb(run);
    const bool done = xrdb.wait_exit() == 0;
    ::unlink(file.c_str());
    return done;
}
