// The kit's copy of SDL2's binary interface (genv/sdl/sdl2_layout.hpp) against SDL2's own
// headers where they are installed, as on Debian 13 and testing, whose sdl12-compat runs over
// SDL2 or sdl2-compat: event numbers, the events' and the window info's layouts, and the
// types of the functions the kit finds with dlsym.
#include "sdl2_layout.hpp"

// GoogleTest before SDL's window info, whose Xlib defines Bool, a name GoogleTest declares.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstddef>
#include <type_traits>

namespace {

TEST(Sdl2Layout, event_numbers_are_sdl2s) {
    EXPECT_EQ(genv::sdl2::window_event, std::uint32_t(SDL_WINDOWEVENT));
    EXPECT_EQ(genv::sdl2::mouse_motion, std::uint32_t(SDL_MOUSEMOTION));
    EXPECT_EQ(genv::sdl2::mouse_button_down, std::uint32_t(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(genv::sdl2::mouse_button_up, std::uint32_t(SDL_MOUSEBUTTONUP));
    EXPECT_EQ(genv::sdl2::window_shown, std::uint8_t(SDL_WINDOWEVENT_SHOWN));
    EXPECT_EQ(genv::sdl2::window_enter, std::uint8_t(SDL_WINDOWEVENT_ENTER));
    EXPECT_EQ(genv::sdl2::window_focus_gained, std::uint8_t(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(genv::sdl2::syswm_x11, int(SDL_SYSWM_X11));
}

// A field as the kit reads it and as SDL2 writes it: where it lies and how wide it is.
struct field {
    const char* name;
    std::size_t kit_offset, kit_size, sdl_offset, sdl_size;
};
#define GOMOKU_FIELD(kit, sdl, kit_field, sdl_field)                                               \
    field {                                                                                        \
#kit "." #kit_field, offsetof(kit, kit_field), sizeof(kit::kit_field),                     \
            offsetof(sdl, sdl_field), sizeof(sdl::sdl_field)                                       \
    }

using genv::sdl2::button;
using genv::sdl2::motion;
using genv::sdl2::window;
using genv::sdl2::wm_info;
using x11_info = decltype(wm_info::info.x11);
using sdl_x11_info = decltype(SDL_SysWMinfo::info.x11);

TEST(Sdl2Layout, every_field_the_kit_reads_lies_where_sdl2_puts_it) {
    const field fields[] = {
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, type, type),
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, window, windowID),
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, state, state),
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, x, x),
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, y, y),
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, xrel, xrel),
        GOMOKU_FIELD(motion, SDL_MouseMotionEvent, yrel, yrel),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, type, type),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, window, windowID),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, button, button),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, state, state),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, clicks, clicks),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, x, x),
        GOMOKU_FIELD(button, SDL_MouseButtonEvent, y, y),
        GOMOKU_FIELD(window, SDL_WindowEvent, type, type),
        GOMOKU_FIELD(window, SDL_WindowEvent, window, windowID),
        GOMOKU_FIELD(window, SDL_WindowEvent, event, event),
        GOMOKU_FIELD(window, SDL_WindowEvent, data1, data1),
        GOMOKU_FIELD(window, SDL_WindowEvent, data2, data2),
        GOMOKU_FIELD(wm_info, SDL_SysWMinfo, major, version.major),
        GOMOKU_FIELD(wm_info, SDL_SysWMinfo, minor, version.minor),
        GOMOKU_FIELD(wm_info, SDL_SysWMinfo, patch, version.patch),
        GOMOKU_FIELD(wm_info, SDL_SysWMinfo, subsystem, subsystem),
        GOMOKU_FIELD(wm_info, SDL_SysWMinfo, info, info),
        GOMOKU_FIELD(x11_info, sdl_x11_info, display, display),
        GOMOKU_FIELD(x11_info, sdl_x11_info, window, window),
    };
    for (const field& f : fields) {
        EXPECT_EQ(f.kit_offset, f.sdl_offset) << f.name;
        EXPECT_EQ(f.kit_size, f.sdl_size) << f.name;
    }
}

TEST(Sdl2Layout, the_kit_copies_no_more_than_sdl2_gives) {
    // The kit copies its own struct out of each event and passes its own info in whole.
    EXPECT_LE(sizeof(motion), sizeof(SDL_Event));
    EXPECT_LE(sizeof(button), sizeof(SDL_Event));
    EXPECT_LE(sizeof(window), sizeof(SDL_Event));
    EXPECT_EQ(sizeof(wm_info), sizeof(SDL_SysWMinfo));
}

// A type of SDL2's as the kit writes it: its pointers to SDL's own structs as the kit's
// untyped or own pointers, and SDL_bool as the int it is passed as.
template <class T> struct as_the_kit_writes { using type = T; };
template <> struct as_the_kit_writes<SDL_Event*> { using type = void*; };
template <> struct as_the_kit_writes<SDL_Window*> { using type = void*; };
template <> struct as_the_kit_writes<SDL_SysWMinfo*> { using type = wm_info*; };
template <> struct as_the_kit_writes<SDL_bool> { using type = int; };
template <class R, class... A> struct as_the_kit_writes<R (*)(A...)> {
    using type = typename as_the_kit_writes<R>::type (*)(typename as_the_kit_writes<A>::type...);
};
template <class T> using kit_view = typename as_the_kit_writes<T>::type;

TEST(Sdl2Layout, functions_found_by_name_have_the_types_the_kit_calls_them_with) {
    static_assert(sizeof(SDL_bool) == sizeof(int));
    EXPECT_TRUE((std::is_same_v<kit_view<SDL_EventFilter>, genv::sdl2::watch>));
    EXPECT_TRUE((std::is_same_v<kit_view<decltype(&SDL_AddEventWatch)>, genv::sdl2::watch_call>));
    EXPECT_TRUE((std::is_same_v<kit_view<decltype(&SDL_DelEventWatch)>, genv::sdl2::watch_call>));
    EXPECT_TRUE(
        (std::is_same_v<kit_view<decltype(&SDL_GetWindowFromID)>, genv::sdl2::window_from_id>));
    EXPECT_TRUE(
        (std::is_same_v<kit_view<decltype(&SDL_GetWindowWMInfo)>, genv::sdl2::window_wm_info>));
}

} // namespace
