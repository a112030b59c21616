// Keeps a copy of each input event Xlib converts while a video mode is set, and puts back
// the copies of those the queue lost meanwhile.
#include "event_rescue.hpp"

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

// The one display being kept (the table of no other holds keep_converted), and the
// converters its table held before.
Display* kept_display = nullptr;
conversion before[LASTEvent] = {};

// An event kept, and the number Xlib's queue gives it: the display's next one at the time
// the converter takes it, which Xlib gives every event it queues, in turn, the moment the
// converters return.
struct kept_event {
    unsigned long queued_as;
    XEvent event;
};

// The events kept so far, in the order they were converted.
std::vector<kept_event>& kept() {
    static std::vector<kept_event> events;
    return events;
}

Bool keep_converted(Display* d, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    const conversion was = type < LASTEvent ? before[type] : nullptr;
    if (was == nullptr) {
        return False;
    }
    if (!was(d, event, wire)) {
        // A movement merged into the one queued last changed that one in place.
        if (!kept().empty() && d->tail != nullptr &&
            d->tail->qserial_num == kept().back().queued_as) {
            kept().back().event = d->tail->event;
        }
        return False;
    }
    kept().push_back({d->next_event_serial_num, *event});
    return True;
}

bool still_queued(Display* d, const kept_event& e) {
    for (const _XQEvent* q = d->head; q != nullptr; q = q->next) {
        if (q->qserial_num == e.queued_as) {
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
    LockDisplay(display_);
    for (const kept_event& e : kept()) {
        if (!still_queued(display_, e)) {
            lost.push_back(e.event);
        }
    }
    UnlockDisplay(display_);
    kept().clear();
    for (auto e = lost.rbegin(); e != lost.rend(); ++e) {
        XPutBackEvent(display_, &*e);
    }
    return int(lost.size());
}

} // namespace genv::event_rescue
