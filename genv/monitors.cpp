// The monitors and the pointer read from the X server, through libXrandr and libXinerama,
// and the choice of the one a new window appears on.
#include "monitors.hpp"

#include "session.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>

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
Display* open_query_connection() {
    char driver[16];
    if (SDL_VideoDriverName(driver, sizeof driver) == nullptr || std::strcmp(driver, "x11") != 0) {
        return nullptr;
    }
    return XOpenDisplay(nullptr);
}

bool holds(const screen_area& a, int x, int y) {
    return x >= a.x && y >= a.y && x - a.x < a.width && y - a.y < a.height;
}

} // namespace

screen_layout current_layout() {
    screen_layout layout;
    layout.whole = {0, 0, session::screen_width(), session::screen_height()};
    Display* display = open_query_connection();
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
