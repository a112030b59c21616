// Keeps a copy of each input event Xlib converts while a video mode is set, and puts back
// the copies of those the queue lost meanwhile.
#include "event_rescue.hpp"

#include <cstring>
#include <vector>

// Xlib's internal header, which extensions use to reach the event queue, defines min and
// max as macros; it comes after the standard headers, and they go again after it.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace genv::event_rescue {
namespace {

using conversion = Bool (*)(Display*, XEvent*, xEvent*);

constexpr int kept_types[] = {KeyPress,    KeyRelease,  ButtonPress, ButtonRelease, MotionNotify,
                              EnterNotify, LeaveNotify, FocusIn,     FocusOut,      KeymapNotify};

// The one display being kept, and the converters its table held before.
Display* kept_display = nullptr;
conversion before[LASTEvent] = {};

// The events kept so far, in the order they were converted.
std::vector<XEvent>& kept() {
    static std::vector<XEvent> events;
    return events;
}

Bool keep_converted(Display* d, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    const conversion was = type < LASTEvent ? before[type] : nullptr;
    if (was == nullptr || !was(d, event, wire)) {
        return False;
    }
    if (d == kept_display) {
        kept().push_back(*event);
    }
    return True;
}

// Xlib hands a converter the queue's own element to fill, and queues it as it was left:
// an event still queued is the same bytes as its copy.
bool still_queued(Display* d, const XEvent& e) {
    for (const _XQEvent* q = d->head; q != nullptr; q = q->next) {
        if (std::memcmp(&q->event, &e, sizeof e) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

keeper::keeper(Display* display) : display_(display) {
    if (display_ == nullptr || kept_display != nullptr) {
        return;
    }
    kept_display = display_;
    keeping_ = true;
    kept().clear();
    for (int type : kept_types) {
        before[type] = XESetWireToEvent(display_, type, keep_converted);
    }
}

keeper::~keeper() {
    restore();
}

void keeper::restore() {
    if (!keeping_) {
        return;
    }
    for (int type : kept_types) {
        XESetWireToEvent(display_, type, before[type]);
        before[type] = nullptr;
    }
    kept_display = nullptr;
    keeping_ = false;
}

int keeper::put_back() {
    if (!keeping_) {
        return 0;
    }
    restore();
    std::vector<XEvent> lost;
    for (const XEvent& e : kept()) {
        if (!still_queued(display_, e)) {
            lost.push_back(e);
        }
    }
    kept().clear();
    for (auto e = lost.rbegin(); e != lost.rend(); ++e) {
        XPutBackEvent(display_, &*e);
    }
    return int(lost.size());
}

} // namespace genv::event_rescue
