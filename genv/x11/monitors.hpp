// Where a new window appears on the X screen: the monitors that RandR 1.5 lists (Xinerama's
// heads where it does not), and the pointer among them, since window managers place a new
// window on the monitor under the pointer. The output stream fits the window's scale to
// that monitor. Internal to the kit; it keeps Xlib to itself.
#pragma once

#include <vector>

namespace genv {

namespace display_check {
class connection;
}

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

// What the session knows of its display that the layout is read with: whether SDL draws on
// X at all, the display check's connection while it is open and answering (null
// otherwise), the root window of its screen and the opcodes of RandR and Xinerama as the
// check learnt them (0 where the server lacks the extension, -1 where not known), and the
// screen's size as SDL measured it.
struct layout_sources {
    bool on_x = false;
    display_check::connection* check = nullptr;
    unsigned long root = 0;
    int randr = -1, xinerama = -1;
    int screen_width = 0, screen_height = 0;
};

// The layout of the session's display as it is now: asked on the check's connection where
// it is open, through a connection of its own otherwise. Without an X connection it holds
// only the whole screen.
screen_layout current_layout(const layout_sources& from);

// The same, with further requests of the kit's sent in the same round trip on the display
// check's connection, ahead of the layout's own; `replies_along` then holds their replies
// in order (empty bytes for an error). Without that connection, or when it stops
// answering, they are not answered and `replies_along` is empty.
using requests_along = std::vector<std::vector<unsigned char>>;
screen_layout current_layout(const layout_sources& from, const requests_along& along,
                             std::vector<std::vector<unsigned char>>& replies_along);

// The room a window must fit to be seen whole where it appears: the monitor under the
// pointer; where monitors overlap there (outputs mirrored at different sizes), the part
// that all of them show. The whole screen when no listed monitor holds the pointer.
screen_area room_under_pointer(const screen_layout& layout);

} // namespace genv
