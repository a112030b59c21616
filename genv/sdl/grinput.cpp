// The input stream: SDL's events translated into the kit's event records through one
// table, kept in a queue of the kit's own, and the waiting for the window system or for a
// signal that ends the game.
#include "desktop_scale.hpp"
#include "event_merge.hpp"
#include "graphics.hpp"
#include "kit_parts.hpp"
#include "sdl_stack.hpp"
#include "session.hpp"
#include "window_scale.hpp"

#include <algorithm>
#include <cerrno>
#include <errno.h>
#include <poll.h>

namespace genv {
namespace {

// The stream's state, which the kit's parts own (see kit_parts.hpp).
input_state& input = the_kit.input;

// How many records wait before a pointer movement is merged into a movement queued just
// before it, as many as in Xlib's queue beneath (see event_merge.hpp). A player sees only
// where the pointer is now, so under a flood of movements the queue stays this short and
// the game catches up at once; presses, releases and keys are always kept, in their order.
constexpr std::size_t movements_kept = event_merge::movements_kept;

bool is_movement(const event& e) {
    return e.type == ev_mouse && e.button == 0;
}

void add(const event& e) {
    if (is_movement(e) && input.pending.size() >= movements_kept &&
        is_movement(input.pending.back())) {
        input.pending.back() = e;
    } else {
        input.pending.push_back(e);
    }
}

// SDL 1.2 keys that produce no character, and the kit's codes for them.
struct key_code {
    SDLKey sym;
    int code;
};
const key_code key_table[] = {
    {SDLK_BACKSPACE, key_backspace},
    {SDLK_TAB, key_tab},
    {SDLK_RETURN, key_enter},
    {SDLK_KP_ENTER, key_enter},
    {SDLK_ESCAPE, key_escape},
    {SDLK_SPACE, key_space},
    {SDLK_DELETE, key_delete},
    {SDLK_UP, key_up},
    {SDLK_DOWN, key_down},
    {SDLK_RIGHT, key_right},
    {SDLK_LEFT, key_left},
    {SDLK_INSERT, key_insert},
    {SDLK_HOME, key_home},
    {SDLK_END, key_end},
    {SDLK_PAGEUP, key_pgup},
    {SDLK_PAGEDOWN, key_pgdn},
    {SDLK_NUMLOCK, key_numl},
    {SDLK_CAPSLOCK, key_capsl},
    {SDLK_SCROLLOCK, key_scrl},
    {SDLK_RSHIFT, key_rshift},
    {SDLK_LSHIFT, key_lshift},
    {SDLK_RCTRL, key_rctrl},
    {SDLK_LCTRL, key_lctrl},
    {SDLK_RALT, key_ralt},
    {SDLK_LALT, key_lalt},
    {SDLK_RMETA, key_rmeta},
    {SDLK_LMETA, key_lmeta},
    {SDLK_LSUPER, key_lsuper},
    {SDLK_RSUPER, key_rsuper},
    {SDLK_MODE, key_mode},
    {SDLK_COMPOSE, key_compose},
    {SDLK_HELP, key_help},
    {SDLK_PRINT, key_print},
    {SDLK_SYSREQ, key_sysreq},
    {SDLK_BREAK, key_break},
    {SDLK_MENU, key_menu},
    {SDLK_POWER, key_power},
    {SDLK_EURO, key_euro},
    {SDLK_UNDO, key_undo},
    {SDLK_F1, key_f1},
    {SDLK_F2, key_f2},
    {SDLK_F3, key_f3},
    {SDLK_F4, key_f4},
    {SDLK_F5, key_f5},
    {SDLK_F6, key_f6},
    {SDLK_F7, key_f7},
    {SDLK_F8, key_f8},
    {SDLK_F9, key_f9},
    {SDLK_F10, key_f10},
    {SDLK_F11, key_f11},
    {SDLK_F12, key_f12},
    {SDLK_F13, key_f13},
    {SDLK_F14, key_f14},
    {SDLK_F15, key_f15},
};

// The code a key delivers when it gives no character: from the table, else plain ASCII.
int code_without_character(SDLKey sym) {
    for (const key_code& k : key_table) {
        if (k.sym == sym) {
            return k.code;
        }
    }
    return sym > 0 && sym < 128 ? int(sym) : 0;
}

// A pointer position in the frame's own pixels, whatever the factor the window is
// presented at. Classic SDL 1.2 keeps positions inside the window, also for a button held
// while the pointer leaves it; sdl12-compat lets motion reach the window's width and
// passes a button's position outside it on, a negative one wrapped to 16 bits (windows are
// at most 16383 pixels wide). Both end up inside the window, as classic SDL has it. With
// no window there is nothing to hold them to, and a position passes as it came; so too
// while sdl12-compat makes the window, when its video surface is still 0 x 0 pixels and
// a click converted then would otherwise land on the top left corner.
int frame_coordinate(Uint16 position, bool across) {
    const SDL_Surface* window = SDL_GetVideoSurface();
    if (window == nullptr || window->w <= 0 || window->h <= 0) {
        return position / window_scale();
    }
    const int size = across ? window->w : window->h;
    const int p = std::min(std::max(int(Sint16(position)), 0), std::max(size - 1, 0));
    return p / window_scale();
}

// A window coordinate from beneath sdl12-compat, which may lie outside the window.
Uint16 window_coordinate(int position) {
    return Uint16(std::min(std::max(position, 0), 0x3FFF));
}

// Fills `out` from an SDL event; false for events that are no key or mouse event or that
// carry nothing the kit can deliver.
bool translate(const SDL_Event& e, event& out) {
    out = event{};
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDLKey sym = e.key.keysym.sym;
        const int character = sdl_stack::typed_character(e.key.keysym);
        const int code = character != 0 ? character : code_without_character(sym);
        if (code == 0) {
            return false;
        }
        if (sym >= 0 && sym < SDLK_LAST) {
            input.pressed_code[sym] = code;
        }
        out.keycode = code;
        out.type = ev_key;
        return true;
    }
    case SDL_KEYUP: {
        const SDLKey sym = e.key.keysym.sym;
        int code = 0;
        if (sym >= 0 && sym < SDLK_LAST) {
            code = input.pressed_code[sym];
            input.pressed_code[sym] = 0;
        }
        if (code == 0) {
            code = code_without_character(sym);
        }
        if (code == 0) {
            return false;
        }
        out.keycode = -code;
        out.type = ev_key;
        return true;
    }
    case SDL_MOUSEMOTION:
        out.pos_x = frame_coordinate(e.motion.x, true);
        out.pos_y = frame_coordinate(e.motion.y, false);
        out.type = ev_mouse;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button < btn_left || e.button.button > btn_wheeldown) {
            return false;
        }
        out.pos_x = frame_coordinate(e.button.x, true);
        out.pos_y = frame_coordinate(e.button.y, false);
        out.button = e.type == SDL_MOUSEBUTTONDOWN ? e.button.button : -e.button.button;
        out.type = ev_mouse;
        return true;
    default:
        return false;
    }
}

// SDL_VIDEOEXPOSE says that the window system lost the window's picture, or some of it:
// the window was covered, minimised, moved off the screen, or resized. Classic SDL 1.2
// repaints the window itself from its copy of the surface and never says so;
// sdl12-compat says so and leaves the repainting to the program. A resize that the window
// manager made is told as SDL_VIDEORESIZE, and it loses the picture just the same.
void keep(const SDL_Event& e) {
    event ev;
    desktop_scale::notice(e);
    if (e.type == SDL_VIDEOEXPOSE || e.type == SDL_VIDEORESIZE) {
        input.picture_lost = true;
    } else if (e.type == SDL_QUIT || session::own_window_destroyed(e)) {
        input.pending.push_back(event{});
    } else if (e.type == SDL_SYSWMEVENT) {
        session::after_own_window_unmapped(e);
        sdl_stack::note_window_system_event(e);
    } else if (sdl_stack::pointer_beneath_while_mapping::active() &&
               (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
                e.type == SDL_MOUSEBUTTONUP)) {
        // Taken from beneath instead (see keep_pointer_beneath).
    } else if (translate(e, ev)) {
        add(ev);
    }
}

// Moves everything SDL has into `pending`: what the window system sent, through the
// filter, and what was pushed with SDL_PushEvent, which bypasses the filter. A window
// whose picture was lost is shown whole again at once, before any input is handled: the
// player sees the board as it is without having to move or click. False when a quit
// signal came first.
bool pump() {
    const session::inside_libraries inside;
    if (inside.signalled()) {
        return false;
    }
    const quiet_layers quiet;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
        keep(e);
    }
    // The desktop's factor changed: the window follows it, showing what it showed.
    int factor = 1;
    if (desktop_scale::changed(factor) && !follow_scale(factor)) {
        input.pending.push_back(event{});
    }
    if (input.picture_lost) {
        input.picture_lost = false;
        present_whole_window();
    }
    return true;
}

// True when Xlib holds events already read; false too when a quit signal came first.
bool x_events_waiting(bool& signalled) {
    const session::inside_libraries inside;
    signalled = inside.signalled();
    return !signalled && session::x_events_queued();
}

// Blocks until the window system has something to say or a quit signal arrives. False
// when waiting is no longer possible, or a quit signal came as Xlib was asked.
bool wait_for_input() {
    const int signals = session::quit_signal_fd();
    const int fd = session::display_fd();
    if (fd < 0) {
        // Only a driver without a connection to wait on gets here (the dummy one that
        // the tests use): look again after a short while.
        pollfd p{signals, POLLIN, 0};
        return ::poll(&p, signals < 0 ? 0 : 1, 10) >= 0 || errno == EINTR;
    }
    bool signalled = false;
    if (x_events_waiting(signalled)) {
        return true;
    }
    if (signalled) {
        return false;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
    const int n = ::poll(p, signals < 0 ? 1 : 2, -1);
    if (n < 0) {
        return errno == EINTR;
    }
    return (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Input ends: what is still queued is dropped, and every later read gives a zero record.
void end_input() {
    input.ended = true;
    input.pending.clear();
}

} // namespace

void keep_pointer_beneath(const sdl_stack::pointer_event& e) {
    event ev{};
    ev.pos_x = frame_coordinate(window_coordinate(e.x), true);
    ev.pos_y = frame_coordinate(window_coordinate(e.y), false);
    ev.button = e.button == 0 ? 0 : e.pressed ? e.button : -e.button;
    ev.type = ev_mouse;
    add(ev);
}

// Every event SDL converts is kept, wherever SDL converts it. Outside a pump that is
// mostly SDL's own bookkeeping while a video mode is set (activation, exposure), which is
// no input and translates to nothing. But sdl12-compat ends SDL_SetVideoMode with a pump
// of its own, which takes in all the input the window has had since it was mapped, and
// goes on taking it in for as long as more keeps coming: a click in those moments, or a
// whole burst of them, would otherwise be gone. Once input has ended nothing more is
// kept: no read would ever see it.
int sdl_event_filter(const SDL_Event* e) {
    if (!input.ended) {
        keep(*e);
    }
    return 0;
}

grinput gin;

// SIGINT or SIGTERM is looked for before every event, so that it ends the game at once
// however much input is still queued.
grinput& grinput::operator>>(event& ev) {
    const session::reading_input reading;
    ev = event{};
    while (!input.ended) {
        if (session::take_quit_signal()) {
            end_input();
        } else if (!input.pending.empty()) {
            break;
        } else if (!pump() || (input.pending.empty() && !wait_for_input())) {
            end_input();
        }
    }
    if (input.ended) {
        return *this;
    }
    const event next = input.pending.front();
    input.pending.pop_front();
    if (next.type == 0) {
        end_input();
        return *this;
    }
    ev = next;
    return *this;
}

grinput::operator bool() const {
    return !input.ended;
}

} // namespace genv
