// Xlib converts each event it reads through a function of the display's table, and queues
// it only where that function says so: the kit's converter asks here whether the event can
// be merged into the one queued last, where nothing is lost by it.
#include "event_merge.hpp"

// Xlib's internal header, which extensions use to reach the event queue, defines min and
// max as macros; it comes after the standard headers, and they go again after it.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace genv::event_merge {
namespace {

// Xlib calls the converters with the display locked, while it queues the event read, so
// its queue's last element stays put until the converter returns.
XEvent* queued_last(Display* display, int type) {
    _XQEvent* tail = display->tail;
    return tail != nullptr && tail->event.type == type ? &tail->event : nullptr;
}

bool merged_motion(Display* display, const XEvent& event) {
    XEvent* last = queued_last(display, MotionNotify);
    if (display->qlen < movements_kept || last == nullptr) {
        return false;
    }
    const XMotionEvent& now = event.xmotion;
    const XMotionEvent& was = last->xmotion;
    if (now.window != was.window || now.state != was.state || now.send_event != was.send_event ||
        now.same_screen != was.same_screen) {
        return false;
    }
    *last = event;
    return true;
}

bool merged_keymap(Display* display, const XEvent& event) {
    XEvent* last = queued_last(display, KeymapNotify);
    if (last == nullptr || last->xkeymap.send_event != event.xkeymap.send_event) {
        return false;
    }
    *last = event;
    return true;
}

} // namespace

bool merged_into_last(Display* display, const XEvent& event) {
    switch (event.type) {
    case MotionNotify:
        return merged_motion(display, event);
    case KeymapNotify:
        return merged_keymap(display, event);
    default:
        return false;
    }
}

} // namespace genv::event_merge
