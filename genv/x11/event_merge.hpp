// Events merged in Xlib's own queue as the connection reads them, so that a flood of pointer
// movements or keymap notices costs the game neither memory nor time. Internal to the kit:
// the converter that sdl_stack.cpp puts in Xlib's table for SDL's connection calls it.
#pragma once

#include <X11/Xlib.h>

namespace genv::event_merge {

// How many events Xlib's queue holds before a pointer movement is merged into the movement
// just before it. Up to there every movement is kept, as a player's hand makes them; past
// it, the player's pointer is where the newest movement says, and about 200 bytes of
// memory an event stay bounded to this many.
constexpr int movements_kept = 1024;

// Called with `event` just converted and about to be queued on `display`: true when it was
// merged into the event queued last instead, which then holds it, so that it is not to be
// queued. A pointer movement read while `movements_kept` events wait takes the place of the
// movement queued last, where that one is of the same window, the same buttons and keys
// held, and as real or as made up; a keymap notice takes the place of a keymap notice
// queued last, whose state of the keys it supersedes. Presses, releases, keys and every
// other event are never merged.
bool merged_into_last(Display* display, const XEvent& event);

} // namespace genv::event_merge
