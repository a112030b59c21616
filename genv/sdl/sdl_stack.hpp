// The SDL 1.2 stacks the kit runs on, and every way in which the kit evens out their
// differences, so that a game looks and behaves the same on each. Internal to the kit:
// the session, the input stream and the output stream ask here wherever the stacks differ.
#pragma once

#include "display_check.hpp"
#include "monitors.hpp"

#include <SDL.h>

namespace genv::sdl_stack {

// Classic SDL 1.2.15 (Debian 12); sdl12-compat, the SDL 1.2 interface built over SDL2
// (Debian 13); and sdl12-compat over sdl2-compat over SDL3 (Debian testing).
enum class kind { classic, compat_over_sdl2, compat_over_sdl3 };
kind running();
// True on either sdl12-compat stack.
bool compat();

// Before SDL starts: every setting the kit gives SDL and libX11 on the game's behalf, each
// only where the user has not made a choice of their own, and why, in one place: the video
// driver, what the game's start does without, and what makes the layers beneath behave as
// classic SDL 1.2 does. Returns the video driver SDL will use, one the kit runs on, or
// null where the user's SDL_VIDEODRIVER names none and there is no X display to fall back
// on: the kit then cannot start.
const char* prefer_settings();

// Before SDL starts on an X screen whose pixels are `screen`: the visual SDL is to draw on
// where the screen's own would not show exact colours. False where no visual of the screen
// can show them on this stack: the kit then cannot start.
bool choose_visual(const display_check::screen_pixels& screen);

// What the display check learnt of the server's MIT-SHM extension, where
// asks_for_shared_memory_opcode() says the kit needs it: its major opcode, 0 where the
// server lacks it, -1 where not known. On sdl12-compat over SDL2 the kit makes every
// refusal of a shared memory attach on SDL's display one that SDL2 knows as such (see
// sdl_stack.cpp), once the window shows.
bool asks_for_shared_memory_opcode();
void learnt_shared_memory_opcode(int opcode);

// Once a window is open on `display`: SDL2 selects the X input extension's events for it
// and the screen, and when memory runs short libXi prints a line for each it cannot
// convert. The kit reads pointer and keys as the core protocol gives them, as classic SDL
// 1.2 does, so those selections are taken back. On sdl12-compat the window's keymap
// notices are left out too, which cost four round trips each. `input_extension` says
// whether the server has that extension, as the display check learnt: 1 or more its
// opcode, 0 not, -1 not known (then Xlib is asked). Xlib's types are passed as pointers and
// numbers, so that this header needs no Xlib.
// On every stack, from then on, the key, button and pointer events other clients make up
// are dropped and the sizes they tell are not taken (see sdl_stack.cpp); on sdl12-compat
// that starts the moment the window shows.
// Nothing is done again for a window that an input_settled_when_shown settled already.
// On SDL3 the window is also put back where the window manager placed it, where that is not
// the place the kit named (see note_window_system_event).
void after_window_opened(void* display, unsigned long window, int input_extension);

// Each message of the window system that SDL passes on (SDL_SYSWMEVENT), for what it tells
// of where a window manager placed a new window.
void note_window_system_event(const SDL_Event& e);

// sdl12-compat's SDL_SetVideoMode handles the window system's events before it returns,
// seconds after the window shows over a slow link, and input that comes meanwhile reaches
// SDL before after_window_opened: a keymap notice then costs four round trips after each
// time the pointer enters or the window gains the focus, ahead of the player's first
// click. While a video mode is set, one of these does what after_window_opened does the
// moment SDL shows a window, and drops the keymap notices already queued whenever the
// window is shown, entered or focused; `input_extension` is as for after_window_opened.
// On classic SDL 1.2, which discards its whole event queue while it sets a mode, after
// the window is mapped, one of these puts back the input that discard took.
class input_settled_when_shown {
  public:
    explicit input_settled_when_shown(int input_extension);
    ~input_settled_when_shown();
    input_settled_when_shown(const input_settled_when_shown&) = delete;
    input_settled_when_shown& operator=(const input_settled_when_shown&) = delete;
};

// True when the kit must tell SDL where a new window goes: sdl12-compat centres it on the
// whole X screen and marks that position as the user's, so a window manager keeps it
// there, across two monitors or on the wrong one.
bool places_new_windows();
// Before a new window of width x height pixels opens in `room`, the monitor it belongs on
// (see places_new_windows), and on the display's own visual where SDL could not draw on it.
void before_new_window(const screen_area& room, int width, int height);

// True when a window must be closed and made anew to be given another size. sdl12-compat
// keeps the picture it presents from at the old size when a window is resized in place,
// and its next present writes the new frame past that picture's end.
bool makes_windows_anew_to_resize();

// True when a window SDL_SetVideoMode has just opened shows black already: sdl12-compat
// clears it and presents that before it returns, so presenting the cleared surface again
// would only cost a round trip.
bool shows_new_windows_black();

// True when every refresh presents the whole surface: sdl12-compat holds back an update of
// less than that when it comes within a 60th of a second of the last one, until the next
// event, and presents the whole window whatever the update's size anyway.
bool presents_whole_surface();

// On sdl12-compat over sdl2-compat over SDL3, SDL3 handles the window system's events while
// it maps a new window, before sdl12-compat has made the window's surface, and sdl12-compat
// drops the pointer's movements and clicks it converts then: the player's first movement or
// click over a window that has just appeared would be lost. While a video mode is set, one
// of these takes the pointer's events from the SDL2 interface beneath instead, every one
// of them, and hands each to `take` in its window's coordinates; the input stream then
// drops the pointer's events that sdl12-compat converts meanwhile, which would repeat them.
struct pointer_event {
    int x, y;
    // 0 for a movement, else the button (1 to 3) that was pressed or released.
    int button;
    bool pressed;
};
class pointer_beneath_while_mapping {
  public:
    explicit pointer_beneath_while_mapping(void (*take)(const pointer_event&));
    ~pointer_beneath_while_mapping();
    pointer_beneath_while_mapping(const pointer_beneath_while_mapping&) = delete;
    pointer_beneath_while_mapping& operator=(const pointer_beneath_while_mapping&) = delete;
    // True while one of these takes the pointer's events.
    static bool active();
};

// The character a key press types, as classic SDL 1.2 gives it: with Ctrl held, X's own
// control code, which sdl12-compat replaces by the key's plain character.
int typed_character(const SDL_keysym& key);

} // namespace genv::sdl_stack

namespace genv {
// The input stream's: keeps a pointer event taken beneath sdl12-compat while a video mode
// is set, as it keeps those SDL 1.2 converts.
void keep_pointer_beneath(const sdl_stack::pointer_event& e);
} // namespace genv
