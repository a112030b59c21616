// The monitors and the pointer read from the X server, on the display check's connection
// or through libXrandr and libXinerama, and the choice of the one a new window appears on.
#include "monitors.hpp"

#include "display_check.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace genv {
namespace {

// RandR 1.5's monitors: the desktop's own idea of them, including those a user set with
// `xrandr --setmonitor`. Only active ones count. Each request is sent only after the
// server has said it knows it, so no Xlib warning about a missing extension is printed.
std::vector<screen_area> randr_monitors(Display* display, Window root) {
    std::vector<screen_area> out;
    int event_base, error_base, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base) ||
        !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
        return out;
    }
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &n);
    for (int i = 0; i < n; ++i) {
        out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    }
    if (monitors != nullptr) {
        XRRFreeMonitors(monitors);
    }
    return out;
}

// Xinerama's heads, for servers without RandR 1.5.
std::vector<screen_area> xinerama_heads(Display* display) {
    std::vector<screen_area> out;
    int event_base, error_base;
    if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) {
        return out;
    }
    int n = 0;
    XineramaScreenInfo* heads = XineramaQueryScreens(display, &n);
    for (int i = 0; i < n; ++i) {
        out.push_back({heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height});
    }
    if (heads != nullptr) {
        XFree(heads);
    }
    return out;
}

// The window's factor is chosen before the window opens, when SDL's connection cannot be
// asked for yet (sdl12-compat would make a hidden window of its own to answer). So the
// layout is read on a short connection of the kit's own, only where SDL draws on X.
Display* open_query_connection(const layout_sources& from) {
    return from.on_x ? XOpenDisplay(nullptr) : nullptr;
}

// The layout asked on the display check's connection, in one round trip: the pointer,
// RandR 1.5's active monitors and Xinerama's heads, each request sent only to a server
// that has its extension. A monitor list the server refuses (RandR before 1.5) comes back
// as an error, which leaves it empty.
namespace wire {

constexpr int query_pointer = 38;
constexpr int randr_query_version = 0, randr_get_monitors = 42;
constexpr int xinerama_is_active = 4, xinerama_query_screens = 5;

long card(const std::vector<unsigned char>& r, std::size_t at, std::size_t size) {
    unsigned long v = 0;
    for (std::size_t i = size; i-- > 0;) {
        v = v << 8 | r[at + i];
    }
    return long(v);
}

long int16(const std::vector<unsigned char>& r, std::size_t at) {
    const long v = card(r, at, 2);
    return v >= 0x8000 ? v - 0x10000 : v;
}

// RRGetMonitors: the count at byte 12, then from byte 32 each monitor's 24 bytes (its x,
// y, width and height at 8, 10, 12 and 14) and its outputs.
std::vector<screen_area> monitors(const std::vector<unsigned char>& r) {
    std::vector<screen_area> out;
    if (r.size() < 32) {
        return out;
    }
    const long count = card(r, 12, 4);
    std::size_t at = 32;
    for (long i = 0; i < count && at + 24 <= r.size(); ++i) {
        out.push_back({int(int16(r, at + 8)), int(int16(r, at + 10)), int(card(r, at + 12, 2)),
                       int(card(r, at + 14, 2))});
        at += 24 + std::size_t(card(r, at + 6, 2)) * 4;
    }
    return out;
}

// XineramaQueryScreens: the count at byte 8, then from byte 32 each head's 8 bytes.
std::vector<screen_area> heads(const std::vector<unsigned char>& r) {
    std::vector<screen_area> out;
    const long count = r.size() < 32 ? 0 : card(r, 8, 4);
    for (long i = 0; i < count && 32 + std::size_t(i + 1) * 8 <= r.size(); ++i) {
        const std::size_t at = 32 + std::size_t(i) * 8;
        out.push_back({int(int16(r, at)), int(int16(r, at + 2)), int(card(r, at + 4, 2)),
                       int(card(r, at + 6, 2))});
    }
    return out;
}

} // namespace wire

bool layout_on_check_connection(const layout_sources& from, screen_layout& layout,
                                const requests_along& along,
                                std::vector<std::vector<unsigned char>>& replies_along) {
    replies_along.clear();
    display_check::connection* c = from.check;
    const unsigned long root = from.root;
    if (c == nullptr || root == 0) {
        return false;
    }
    const int randr = from.randr, xinerama = from.xinerama;
    std::vector<std::vector<unsigned char>> requests = along;
    requests.push_back(display_check::request(wire::query_pointer, 0, {root}));
    if (randr > 0) {
        requests.push_back(display_check::request(randr, wire::randr_query_version, {1, 5}));
        requests.push_back(display_check::request(randr, wire::randr_get_monitors, {root, 1}));
    }
    if (xinerama > 0) {
        requests.push_back(display_check::request(xinerama, wire::xinerama_is_active, {}));
        requests.push_back(display_check::request(xinerama, wire::xinerama_query_screens, {}));
    }
    std::vector<std::vector<unsigned char>> replies;
    if (!display_check::ask(*c, requests, 5, replies)) {
        return true; // the server stopped answering: the whole screen it is
    }
    replies_along.assign(replies.begin(), replies.begin() + long(along.size()));
    replies.erase(replies.begin(), replies.begin() + long(along.size()));
    const auto& pointer = replies[0];
    if (pointer.size() >= 32) {
        layout.pointer_on_screen = pointer[1] == 1;
        layout.pointer_x = int(wire::int16(pointer, 16));
        layout.pointer_y = int(wire::int16(pointer, 18));
    }
    std::size_t next = 1;
    if (randr > 0) {
        const auto& version = replies[next];
        const bool has_monitors =
            version.size() >= 32 &&
            (wire::card(version, 8, 4) > 1 ||
             (wire::card(version, 8, 4) == 1 && wire::card(version, 12, 4) >= 5));
        if (has_monitors) {
            layout.monitors = wire::monitors(replies[next + 1]);
        }
        next += 2;
    }
    if (xinerama > 0 && layout.monitors.empty()) {
        const auto& active = replies[next];
        if (active.size() >= 32 && wire::card(active, 8, 4) != 0) {
            layout.monitors = wire::heads(replies[next + 1]);
        }
    }
    return true;
}

bool holds(const screen_area& a, int x, int y) {
    return x >= a.x && y >= a.y && x - a.x < a.width && y - a.y < a.height;
}

} // namespace

screen_layout current_layout(const layout_sources& from) {
    std::vector<std::vector<unsigned char>> unused;
    return current_layout(from, {}, unused);
}

screen_layout current_layout(const layout_sources& from, const requests_along& along,
                             std::vector<std::vector<unsigned char>>& replies_along) {
    screen_layout layout;
    layout.whole = {0, 0, from.screen_width, from.screen_height};
    if (layout_on_check_connection(from, layout, along, replies_along)) {
        return layout;
    }
    Display* display = open_query_connection(from);
    if (display == nullptr) {
        return layout;
    }
    const Window root = RootWindow(display, DefaultScreen(display));
    layout.monitors = randr_monitors(display, root);
    if (layout.monitors.empty()) {
        layout.monitors = xinerama_heads(display);
    }
    Window root_return, child;
    int window_x, window_y;
    unsigned buttons;
    layout.pointer_on_screen =
        XQueryPointer(display, root, &root_return, &child, &layout.pointer_x, &layout.pointer_y,
                      &window_x, &window_y, &buttons) == True;
    XCloseDisplay(display);
    return layout;
}

screen_area room_under_pointer(const screen_layout& layout) {
    if (!layout.pointer_on_screen) {
        return layout.whole;
    }
    bool found = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the shared part, right and bottom edges excluded
    for (const screen_area& m : layout.monitors) {
        if (!holds(m, layout.pointer_x, layout.pointer_y)) {
            continue;
        }
        if (!found) {
            x0 = m.x, y0 = m.y, x1 = m.x + m.width, y1 = m.y + m.height;
            found = true;
        } else {
            x0 = std::max(x0, m.x), y0 = std::max(y0, m.y);
            x1 = std::min(x1, m.x + m.width), y1 = std::min(y1, m.y + m.height);
        }
    }
    return found ? screen_area{x0, y0, x1 - x0, y1 - y0} : layout.whole;
}

} // namespace genv
