// The kit's parts that live from before main until after it, owned by one object so that
// they start and stop in one written order. Internal to the kit: session.cpp,
// grinput.cpp and groutput.cpp keep their state here.
#pragma once

#include "canvas.hpp"
#include "frame_operations.hpp"
#include "graphics.hpp"
#include "surface_layout.hpp"

#include <SDL.h>

#include <deque>
#include <vector>

namespace genv {

// The input stream's state. `pending` holds the events the kit has taken out of SDL, in
// arrival order, with no fixed limit, unlike SDL's own queue of 128, so that a burst of
// input loses nothing; a record of type 0 marks the end of input (the window was closed).
// Once `ended` is set, nothing is kept any more and every read gives a zero record.
// `picture_lost` says that the window system lost the window's picture since the last
// pump. SDL 1.2 gives no character on a key's release, so each key remembers in
// `pressed_code` what its press gave.
struct input_state {
    std::deque<event> pending;
    bool ended = false;
    bool picture_lost = false;
    int pressed_code[SDLK_LAST] = {};
};

// The output stream's state, made anew by every open. The frame being drawn is recorded
// in `current` and painted onto `back` at the refresh, only where it differs from
// `previous`, the frame `back` holds, laid out as `previous_layout`: a layout that holds
// no frame (after an open or a forced paint) means that no previous frame exists. The
// frame last presented, which refreshes compare with, is the video surface itself at
// factor 1, else `shown_pixels`, which the surface holds as factor x factor blocks.
struct output_state {
    SDL_Surface* screen = nullptr;
    canvas back;
    frame_operations current, previous;
    frame_layout previous_layout;
    int factor = 1;
    bool fullscreen = false;
    pixel_layout pixels;
    std::vector<Uint32> shown_pixels;
};

// The session with the window system (see session.cpp): made, it starts SDL and SDL_ttf;
// destroyed, it stops them, taking the kit's event filter away first.
class session_guard {
  public:
    session_guard();
    ~session_guard();
    session_guard(const session_guard&) = delete;
    session_guard& operator=(const session_guard&) = delete;
};

// The parts in the order they start; they stop in the reverse order. The input and output
// state come before the session: SDL fills the input queue through the kit's event filter
// from the moment the session sets it, and while SDL stops it lets go of every key and
// button it still holds as pressed, so the queue must outlive the session's end.
struct kit_parts {
    input_state input;
    output_state output;
    session_guard session;
};

// Made before main and destroyed after it, in session.cpp.
extern kit_parts the_kit;

} // namespace genv
