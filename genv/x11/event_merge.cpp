// Xlib converts each event it reads through a function of the display's table, and queues
// it only where that function says so: the kit's functions for pointer movements and keymap
// notices let the previous converter do the work and then merge the event into the one
// queued last where nothing is lost by it.
#include "event_merge.hpp"

#include <array>

// Xlib's internal header, which extensions use to reach the event queue, defines min and
// max as macros; it comes after the standard headers, and they go again after it.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace genv::event_merge {
namespace {

using converter = Bool (*)(Display*, XEvent*, xEvent*);

// The converters the kit's took the place of, for each connection it merges on. A
// connection closed and another opened at the same address takes over its entry.
struct merged_connection {
    Display* display = nullptr;
    converter motion = _XWireToEvent, keymap = _XWireToEvent;
};
std::array<merged_connection, 4> connections;

// The entry of a connection; one whose entry another connection took over converts as
// Xlib does by itself.
const merged_connection& find(Display* display) {
    static const merged_connection xlib_own;
    for (const merged_connection& c : connections) {
        if (c.display == display) {
            return c;
        }
    }
    return xlib_own;
}

// Xlib calls the converters with the display locked, while it queues the event read, so
// its queue's last element stays put until the converter returns.
XEvent* queued_last(Display* display, int type) {
    _XQEvent* tail = display->tail;
    return tail != nullptr && tail->event.type == type ? &tail->event : nullptr;
}

Bool merge_motion(Display* display, XEvent* out, xEvent* wire) {
    if (!find(display).motion(display, out, wire)) {
        return False;
    }
    XEvent* last = queued_last(display, MotionNotify);
    if (display->qlen < movements_kept || last == nullptr) {
        return True;
    }
    const XMotionEvent& now = out->xmotion;
    const XMotionEvent& was = last->xmotion;
    if (now.window != was.window || now.state != was.state || now.send_event != was.send_event ||
        now.same_screen != was.same_screen) {
        return True;
    }
    *last = *out;
    return False;
}

Bool merge_keymap(Display* display, XEvent* out, xEvent* wire) {
    if (!find(display).keymap(display, out, wire)) {
        return False;
    }
    XEvent* last = queued_last(display, KeymapNotify);
    if (last == nullptr || last->xkeymap.send_event != out->xkeymap.send_event) {
        return True;
    }
    *last = *out;
    return False;
}

} // namespace

void merge_on(Display* display) {
    if (display == nullptr) {
        return;
    }
    // The entry of this connection, else a free one, else the first.
    merged_connection* slot = &connections[0];
    for (merged_connection& c : connections) {
        if (c.display == display) {
            slot = &c;
            break;
        }
        if (c.display == nullptr && slot->display != nullptr) {
            slot = &c;
        }
    }
    const converter motion = XESetWireToEvent(display, MotionNotify, merge_motion);
    const converter keymap = XESetWireToEvent(display, KeymapNotify, merge_keymap);
    if (slot->display != display) {
        *slot = merged_connection();
        slot->display = display;
    }
    if (motion != merge_motion) {
        slot->motion = motion;
    }
    if (keymap != merge_keymap) {
        slot->keymap = keymap;
    }
}

} // namespace genv::event_merge
