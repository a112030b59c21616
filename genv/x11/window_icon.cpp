// The pictures of the window's icon, kept from the program's call until a window opens, and
// their setting on that window through Xlib.
#include "window_icon.hpp"

#include "graphics.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace genv {
namespace {

// The property's data: each picture's width, its height and its pixels, every one a
// 32-bit CARDINAL, which Xlib takes in a long whatever the size of a long.
std::vector<long>& icon_property() {
    static std::vector<long> data;
    return data;
}

} // namespace

void set_window_icon(const icon_picture* pictures, std::size_t count) {
    std::vector<long>& data = icon_property();
    data.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const icon_picture& p = pictures[i];
        if (p.width == 0 || p.height == 0 || p.argb == nullptr) {
            continue;
        }
        data.push_back(long(p.width));
        data.push_back(long(p.height));
        data.insert(data.end(), p.argb, p.argb + std::size_t(p.width) * p.height);
    }
}

void put_window_icon(Display* display, unsigned long window, unsigned long known_atom) {
    const std::vector<long>& data = icon_property();
    if (data.empty()) {
        return;
    }
    // Atoms are the server's, the same on every connection.
    const Atom icon =
        known_atom != 0 ? Atom(known_atom) : XInternAtom(display, "_NET_WM_ICON", False);
    XChangeProperty(display, Window(window), icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    XFlush(display);
}

} // namespace genv
