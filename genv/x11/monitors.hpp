// Where a new window appears on the X screen: the monitors that RandR 1.5 lists (Xinerama's
// heads where it does not), and the pointer among them, since window managers place a new
// window on the monitor under the pointer. The output stream fits the window's scale to
// that monitor. Internal to the kit; it keeps Xlib to itself.
#pragma once

#include <vector>

namespace genv {

// A rectangle of the screen, in the screen's pixels.
struct screen_area {
    int x, y, width, height;
};

struct screen_layout {
    // The whole screen; a size of 0 where it is not known.
    screen_area whole{0, 0, 0, 0};
    // Empty where neither extension lists any monitor.
    std::vector<screen_area> monitors;
    // False where the pointer is on another screen of the display, or there is no display.
    bool pointer_on_screen = false;
    int pointer_x = 0, pointer_y = 0;
};

// The layout of the session's display as it is now. Without an X connection it holds only
// the whole screen as SDL measured it when the session started.
screen_layout current_layout();

// The same, with further requests of the kit's sent in the same round trip on the display
// check's connection, ahead of the layout's own; `replies_along` then holds their replies
// in order (empty bytes for an error). Without that connection, or when it stops
// answering, they are not answered and `replies_along` is empty.
using requests_along = std::vector<std::vector<unsigned char>>;
screen_layout current_layout(const requests_along& along,
                             std::vector<std::vector<unsigned char>>& replies_along);

// The room a window must fit to be seen whole where it appears: the monitor under the
// pointer; where monitors overlap there (outputs mirrored at different sizes), the part
// that all of them show. The whole screen when no listed monitor holds the pointer.
screen_area room_under_pointer(const screen_layout& layout);

} // namespace genv
