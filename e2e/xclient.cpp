// The end-to-end tests' X client: finding the game's window, reading its properties and
// pixels, and sending it input and a window manager's requests.
#include "xclient.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

using driver_common::pause_briefly;

std::string artefact_dir() {
    const char* dir = std::getenv("E2E_ARTEFACTS");
    std::string d = dir && *dir ? dir : "e2e-artefacts";
    ::mkdir(d.c_str(), 0755);
    return d;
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

// The windows a manager keeps no client list of but has framed: those that carry WM_STATE,
// which the manager of a window sets, one level below the root's children (the frames), as
// under weston's X window manager.
std::vector<Window> framed_windows(Display* dpy) {
    std::vector<Window> out;
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    Window root_return, parent, *frames = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &frames, &n)) {
        return out;
    }
    for (unsigned i = 0; i < n; ++i) {
        Window* inside = nullptr;
        unsigned m = 0;
        if (!XQueryTree(dpy, frames[i], &root_return, &parent, &inside, &m)) {
            continue;
        }
        for (unsigned j = 0; j < m; ++j) {
            int count = 0;
            Atom* names = XListProperties(dpy, inside[j], &count);
            for (int k = 0; k < count; ++k) {
                if (names[k] == wm_state) {
                    out.push_back(inside[j]);
                    break;
                }
            }
            if (names) {
                XFree(names);
            }
        }
        if (inside) {
            XFree(inside);
        }
    }
    if (frames) {
        XFree(frames);
    }
    return out;
}

// The windows a window manager manages, from its client list on the root window, or where
// it keeps none, the windows it framed; none without a manager.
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
    return out.empty() ? framed_windows(dpy) : out;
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
