// The part of SDL2's binary interface the kit reaches beneath sdl12-compat, by dlsym: event
// numbers, the layouts of three events and of the window manager's info, and the functions'
// types. Used by sdl_stack.cpp; sdl2_layout_test checks it against SDL2's own headers.
#pragma once

// Written with no SDL header, so that a file can hold it beside either SDL's.
#include <cstdint>

namespace genv::sdl2 {

// Event types, and the kinds of a window event the kit watches for.
constexpr std::uint32_t window_event = 0x200;
constexpr std::uint32_t mouse_motion = 0x400;
constexpr std::uint32_t mouse_button_down = 0x401;
constexpr std::uint32_t mouse_button_up = 0x402;
constexpr std::uint8_t window_shown = 1;
constexpr std::uint8_t window_enter = 10;
constexpr std::uint8_t window_focus_gained = 12;

struct motion {
    std::uint32_t type, timestamp, window, which, state;
    std::int32_t x, y, xrel, yrel;
};
struct button {
    std::uint32_t type, timestamp, window, which;
    std::uint8_t button, state, clicks, padding;
    std::int32_t x, y;
};
struct window {
    std::uint32_t type, timestamp, window;
    std::uint8_t event, padding[3];
    std::int32_t data1, data2;
};

// The window manager's info of a window on X: Xlib's display and the window's XID.
constexpr int syswm_x11 = 2;
struct wm_info {
    std::uint8_t major, minor, patch;
    int subsystem;
    union {
        struct {
            void* display;
            unsigned long window;
        } x11;
        std::uint8_t dummy[64];
    } info;
};

// An event watch, given the user's pointer and the event; SDL_AddEventWatch and
// SDL_DelEventWatch; SDL_GetWindowFromID; SDL_GetWindowWMInfo, true when it filled in the
// info.
using watch = int (*)(void*, void*);
using watch_call = void (*)(watch, void*);
using window_from_id = void* (*)(std::uint32_t);
using window_wm_info = int (*)(void*, wm_info*);

} // namespace genv::sdl2
