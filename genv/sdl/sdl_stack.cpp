// Which SDL 1.2 runs beneath the kit, and what the kit does on each stack to make it behave
// as classic SDL 1.2 does: the settings it gives the layers, where a window goes, how a
// window changes size, how frames are presented and what a key types.
#include "sdl_stack.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <strings.h>

namespace genv::sdl_stack {
namespace {

// sdl12-compat reports versions from 1.2.50 on; classic SDL 1.2 ended at 1.2.15. Beneath
// it, sdl2-compat has loaded SDL3 by the time any constructor of the program runs.
kind find_stack() {
    if (SDL_Linked_Version()->patch < 50) {
        return kind::classic;
    }
    void* sdl3 = ::dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl3 != nullptr) {
        ::dlclose(sdl3);
        return kind::compat_over_sdl3;
    }
    return kind::compat_over_sdl2;
}

bool user_set(const char* name) {
    const char* set = std::getenv(name);
    return set != nullptr && *set != '\0';
}

// Sets an environment variable to the kit's choice unless the user has made one.
void prefer(const char* name, const char* value) {
    if (!user_set(name)) {
        ::setenv(name, value, 1);
    }
}

// Whether the user chose where SDL puts windows, read before the kit sets anything.
bool user_places_windows = false;

} // namespace

kind running() {
    static const kind stack = find_stack();
    return stack;
}

bool compat() {
    return running() != kind::classic;
}

namespace {

// sdl12-compat shows the 1.2 surface through an SDL2 renderer, by default an OpenGL one:
// with Mesa installed that loads llvmpipe, a dozen threads and over 100 MB, to copy one
// picture. The software renderer onto the window's own X framebuffer shows the same pixels
// with neither.
//
// From 1.2.7x on, sdl12-compat also makes its window ready for OpenGL whenever SDL's first
// render driver is OpenGL's, whichever renderer is then asked for, and SDL loads the
// OpenGL library with such a window: Mesa's threads, memory and shader cache in the home
// directory again. Where that library cannot be loaded, SDL refuses the window, and
// sdl12-compat asks for it again without OpenGL. /dev/null is no library, on any system.
//
// SDL2 also drops a click that comes within 10 ms of the window gaining focus, taking it
// for the click that focused the window; classic SDL 1.2 delivers every click.
//
// A window given another size by its manager is shown by sdl12-compat scaled to fit,
// blending neighbouring pixels by default; each pixel kept whole keeps the board sharp, as
// the kit's own scaling does.
//
// SDL3 reads pointer and touch input through the X input extension unless told not to;
// libXi prints a line on standard output for every such event it has no memory to convert.
// Without the extension, input comes as the core protocol gives it, as with classic SDL.
//
// SDL2 and SDL3 grab the pointer while a button is held, to follow a drag out of the
// window; the X server already sends the release to the window the press was in, and the
// grab costs a round trip on every press. Classic SDL 1.2 grabs nothing.
//
// Classic SDL 1.2 reads none of these settings, and is left without them.
void prefer_compat_settings() {
    prefer("SDL_RENDER_DRIVER", "software");
    prefer("SDL_FRAMEBUFFER_ACCELERATION", "0");
    prefer("SDL_OPENGL_LIBRARY", "/dev/null");
    prefer("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    prefer("SDL12COMPAT_SCALE_METHOD", "nearest");
    prefer("SDL_VIDEO_X11_XINPUT2", "0");
    prefer("SDL_MOUSE_AUTO_CAPTURE", "0");
}

} // namespace

namespace {

// The video drivers the kit runs on, the same on every stack, as SDL names them (in any
// case): X11, and SDL's dummy driver, which the tests use.
bool kit_runs_on(const std::string& driver) {
    return strcasecmp(driver.c_str(), "x11") == 0 || strcasecmp(driver.c_str(), "dummy") == 0;
}

// The driver SDL is to use, from SDL_VIDEODRIVER as the user gave it, or null where there
// is none the kit runs on. Users of Wayland desktops export "wayland", or a list such as
// "wayland,x11", for their SDL2 and SDL3 programs: SDL2 and SDL3 try a list's drivers in
// turn, classic SDL 1.2 reads the whole list as one name and finds no such driver, and on
// a Wayland window nothing of the kit's X11 side (the display check, the icon, the
// monitors, the exact wait for input) would work. Every stack therefore gets the first
// driver of the list that the kit runs on; where the list names none and DISPLAY names an
// X display (Xwayland, on a Wayland desktop), X11; otherwise none.
std::optional<std::string> video_driver(const char* asked) {
    if (asked == nullptr || *asked == '\0') {
        return "x11";
    }
    const std::string list = asked;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, comma - at);
        if (kit_runs_on(name)) {
            return name;
        }
        at = comma + 1;
    }
    if (user_set("DISPLAY")) {
        return "x11";
    }
    return std::nullopt;
}

} // namespace

// Without a choice of the user's, SDL is to use the window system: Debian's SDL would
// otherwise fall back to drawing in the terminal.
//
// SDL opens an input method on X, and libX11 then reads the locale's whole table of
// composed characters, and the user's own, to build a tree of them: about 20 ms of the
// start, every time. The game reads key codes and the Escape character, never a composed
// one; an empty table (/dev/null) builds nothing and types every other character as before.
const char* prefer_settings() {
    const std::optional<std::string> driver = video_driver(std::getenv("SDL_VIDEODRIVER"));
    if (!driver) {
        return nullptr;
    }
    ::setenv("SDL_VIDEODRIVER", driver->c_str(), 1);
    prefer("XCOMPOSEFILE", "/dev/null");
    user_places_windows = user_set("SDL_VIDEO_WINDOW_POS") || user_set("SDL_VIDEO_CENTERED");
    if (compat()) {
        prefer_compat_settings();
    }
    return std::getenv("SDL_VIDEODRIVER");
}

namespace {

// SDL2 has no setting to leave the input extension alone, so what it selected is taken
// back: an empty mask for every device, on the window and on the screen's root. The
// window's core input mask then applies again. SDL3, told by SDL_VIDEO_X11_XINPUT2,
// selected nothing.
void take_back_input_extension(Display* d, Window window, int input_extension) {
    int opcode, event, error;
    if (input_extension == 0 ||
        (input_extension < 0 && !XQueryExtension(d, "XInputExtension", &opcode, &event, &error))) {
        return;
    }
    unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask masks[2] = {{XIAllDevices, sizeof none, none},
                            {XIAllMasterDevices, sizeof none, none}};
    for (Window w : {window, DefaultRootWindow(d)}) {
        XISelectEvents(d, w, masks, 2);
    }
}

// SDL2 and SDL3 answer each KeymapNotify, which the server sends after every EnterNotify
// and FocusIn, by asking the server for the keyboard, the pointer and the modifier mapping
// twice: four round trips each time the pointer comes into the window, however the window
// got its focus. They ask the same when the window truly gains the focus, and classic SDL
// 1.2 reads the keys from the event itself. The window's selection without it needs the
// selection as it is, one question: it is asked, and the answer taken up later, once SDL
// has waited for answers of its own and this one has come with them.
struct selection_question {
    Display* display = nullptr;
    Window window = None;
    unsigned int sequence = 0;
} asked;

void ask_selection(Display* d, Window window) {
    xcb_connection_t* c = XGetXCBConnection(d);
    asked = {d, window, xcb_get_window_attributes(c, xcb_window_t(window)).sequence};
    xcb_flush(c);
}

// With `wait`, waits for the answer where it has not come yet; without, leaves the
// question open until it has.
void leave_out_keymap_notify(bool wait) {
    if (asked.display == nullptr) {
        return;
    }
    xcb_connection_t* c = XGetXCBConnection(asked.display);
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (wait) {
        reply = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes_cookie_t{asked.sequence}, &error);
    } else if (xcb_poll_for_reply(c, asked.sequence, &reply, &error) == 0) {
        return;
    }
    const auto* attributes = static_cast<const xcb_get_window_attributes_reply_t*>(reply);
    if (attributes != nullptr && (attributes->your_event_mask & KeymapStateMask) != 0) {
        XSelectInput(asked.display, asked.window, attributes->your_event_mask & ~KeymapStateMask);
        XFlush(asked.display);
    }
    std::free(reply);
    std::free(error);
    asked = selection_question();
}

// The window whose selections were last put right, and its display: once is enough.
Display* settled_display = nullptr;
Window settled_window = None;

void settle(Display* d, Window window, int input_extension) {
    if (running() == kind::compat_over_sdl2) {
        take_back_input_extension(d, window, input_extension);
    }
    ask_selection(d, window);
    settled_display = d;
    settled_window = window;
}

} // namespace

void after_window_opened(void* display, unsigned long window, int input_extension) {
    if (!compat() || display == nullptr || window == 0) {
        return;
    }
    Display* d = static_cast<Display*>(display);
    if (d != settled_display || Window(window) != settled_window) {
        settle(d, Window(window), input_extension);
    }
    leave_out_keymap_notify(true);
}

namespace {

// Eight bits each of red, green and blue, the colours the kit draws.
bool eight_bit_channels(const display_check::visual& v) {
    auto eight = [](unsigned long mask) {
        if (mask == 0) {
            return false;
        }
        while ((mask & 1) == 0) {
            mask >>= 1;
        }
        return mask == 0xff;
    };
    return eight(v.red) && eight(v.green) && eight(v.blue);
}

bool wider_than_eight_bits(const display_check::visual& v) {
    auto bits = [](unsigned long mask) { return __builtin_popcountl(mask); };
    return bits(v.red) > 8 || bits(v.green) > 8 || bits(v.blue) > 8;
}

} // namespace

// A screen of 30 bits (10 a channel) is no pixel format SDL2's framebuffer knows, and it
// falls back to OpenGL; SDL3 takes 10-bit surfaces for HDR and shows white as grey. Such
// servers offer TrueColor visuals of 8-bit channels beside the root's (at depth 24 or, with
// Composite, 32), and SDL draws exactly on one of those, with SDL_VIDEO_X11_VISUALID.
// Classic SDL 1.2 draws exactly on the root visual itself.
bool choose_visual(const display_check::screen_pixels& screen) {
    if (!compat() || user_set("SDL_VIDEO_X11_VISUALID")) {
        return true;
    }
    const auto& visuals = screen.truecolor;
    const auto root = std::find_if(visuals.begin(), visuals.end(),
                                   [&](const auto& v) { return v.id == screen.root_visual; });
    if (root == visuals.end() || !wider_than_eight_bits(*root)) {
        return true;
    }
    const display_check::visual* best = nullptr;
    for (const display_check::visual& v : visuals) {
        if (eight_bit_channels(v) && (best == nullptr || (best->depth != 24 && v.depth == 24))) {
            best = &v;
        }
    }
    if (best == nullptr) {
        return false;
    }
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", best->id);
    ::setenv("SDL_VIDEO_X11_VISUALID", id, 1);
    return true;
}

// Classic SDL 1.2 leaves a new window's place to the window manager, which puts it on the
// monitor under the pointer or by a rule of its own.
bool places_new_windows() {
    return compat() && !user_places_windows;
}

// sdl12-compat reads SDL_VIDEO_WINDOW_POS as it makes the window: centred on the room, and
// from its top left corner where the window is larger than the room.
void before_new_window(const screen_area& room, int width, int height) {
    if (places_new_windows() && room.width > 0 && room.height > 0) {
        char position[32];
        std::snprintf(position, sizeof position, "%d,%d",
                      room.x + std::max(0, (room.width - width) / 2),
                      room.y + std::max(0, (room.height - height) / 2));
        ::setenv("SDL_VIDEO_WINDOW_POS", position, 1);
    }
}

bool makes_windows_anew_to_resize() {
    return compat();
}

bool shows_new_windows_black() {
    return compat();
}

bool presents_whole_surface() {
    return compat();
}

namespace {

// The parts of SDL2's interface that sdl2-compat keeps binary compatible for good: an event
// watch, and the layout of the pointer's events.
constexpr Uint32 sdl2_mouse_motion = 0x400;
constexpr Uint32 sdl2_mouse_button_down = 0x401;
constexpr Uint32 sdl2_mouse_button_up = 0x402;
struct sdl2_motion {
    Uint32 type, timestamp, window, which, state;
    Sint32 x, y, xrel, yrel;
};
struct sdl2_button {
    Uint32 type, timestamp, window, which;
    Uint8 button, state, clicks, padding;
    Sint32 x, y;
};
using sdl2_watch = int (*)(void*, void*);
using sdl2_watch_call = void (*)(sdl2_watch, void*);

void (*pointer_taker)(const pointer_event&) = nullptr;
sdl2_watch_call delete_watch = nullptr;

// A function of the SDL2 interface sdl12-compat has loaded beneath it (SDL2 itself, or
// sdl2-compat), or null where it is not loaded or lacks the function. The library stays
// loaded by sdl12-compat's own reference.
template <class function> function loaded_sdl2(const char* name) {
    void* sdl2 = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl2 == nullptr) {
        return nullptr;
    }
    void* found = ::dlsym(sdl2, name);
    ::dlclose(sdl2);
    return reinterpret_cast<function>(found);
}

int watch_pointer(void*, void* event) {
    Uint32 type;
    std::memcpy(&type, event, sizeof type);
    if (type == sdl2_mouse_motion) {
        sdl2_motion m;
        std::memcpy(&m, event, sizeof m);
        pointer_taker(pointer_event{m.x, m.y, 0, false});
    } else if (type == sdl2_mouse_button_down || type == sdl2_mouse_button_up) {
        sdl2_button b;
        std::memcpy(&b, event, sizeof b);
        if (b.button >= 1 && b.button <= 3) {
            pointer_taker(pointer_event{b.x, b.y, b.button, type == sdl2_mouse_button_down});
        }
    }
    return 1;
}

} // namespace

// sdl2-compat is loaded by the time a window opens; where its watch cannot be found, the
// stream goes on with what sdl12-compat converts.
pointer_beneath_while_mapping::pointer_beneath_while_mapping(void (*take)(const pointer_event&)) {
    if (running() != kind::compat_over_sdl3) {
        return;
    }
    const auto add = loaded_sdl2<sdl2_watch_call>("SDL_AddEventWatch");
    const auto del = loaded_sdl2<sdl2_watch_call>("SDL_DelEventWatch");
    if (add == nullptr || del == nullptr) {
        return;
    }
    pointer_taker = take;
    delete_watch = del;
    add(watch_pointer, nullptr);
}

pointer_beneath_while_mapping::~pointer_beneath_while_mapping() {
    if (delete_watch != nullptr) {
        delete_watch(watch_pointer, nullptr);
        delete_watch = nullptr;
        pointer_taker = nullptr;
    }
}

bool pointer_beneath_while_mapping::active() {
    return delete_watch != nullptr;
}

namespace {

// SDL2's window events and the X window a window of SDL2's is, as sdl2-compat keeps them.
constexpr Uint32 sdl2_window_event = 0x200;
constexpr Uint8 sdl2_window_shown = 1;
constexpr Uint8 sdl2_window_enter = 10;
constexpr Uint8 sdl2_window_focus_gained = 12;
struct sdl2_window {
    Uint32 type, timestamp, window;
    Uint8 event, padding[3];
    Sint32 data1, data2;
};
constexpr int sdl2_syswm_x11 = 2;
struct sdl2_wm_info {
    Uint8 major, minor, patch;
    int subsystem;
    union {
        struct {
            Display* display;
            Window window;
        } x11;
        Uint8 dummy[64];
    } info;
};
using sdl2_window_from_id = void* (*)(Uint32);
using sdl2_window_wm_info = int (*)(void*, sdl2_wm_info*);

struct window_watch {
    sdl2_watch_call add = nullptr, del = nullptr;
    sdl2_window_from_id from_id = nullptr;
    sdl2_window_wm_info wm_info = nullptr;
    int input_extension = -1;
    bool added = false;
} shown_watch;

// The server sends a keymap notice right after the crossing or focus event it belongs to,
// and SDL has it queued by then. Where the window gained the focus, SDL reads the whole
// keyboard itself straight after; otherwise the notice is one the window's selection
// leaves out from now on, as it would have had it come a moment later.
void drop_queued_keymap_notices(Display* d) {
    XEvent e;
    while (XCheckTypedEvent(d, KeymapNotify, &e)) {
    }
}

int watch_window(void*, void* event) {
    Uint32 type;
    std::memcpy(&type, event, sizeof type);
    if (type != sdl2_window_event) {
        return 1;
    }
    sdl2_window w;
    std::memcpy(&w, event, sizeof w);
    if (w.event != sdl2_window_shown && w.event != sdl2_window_enter &&
        w.event != sdl2_window_focus_gained) {
        return 1;
    }
    void* window = shown_watch.from_id(w.window);
    sdl2_wm_info info{};
    info.major = 2;
    if (window == nullptr || shown_watch.wm_info(window, &info) == 0 ||
        info.subsystem != sdl2_syswm_x11 || info.info.x11.display == nullptr) {
        return 1;
    }
    Display* d = info.info.x11.display;
    if (w.event == sdl2_window_shown) {
        settle(d, info.info.x11.window, shown_watch.input_extension);
    } else {
        leave_out_keymap_notify(false);
    }
    drop_queued_keymap_notices(d);
    return 1;
}

} // namespace

// The layer beneath is loaded by the time a window opens; where a part of its interface
// cannot be found, after_window_opened does all once SDL_SetVideoMode has returned.
input_settled_when_shown::input_settled_when_shown(int input_extension) {
    settled_display = nullptr;
    settled_window = None;
    if (!compat()) {
        return;
    }
    window_watch w;
    w.add = loaded_sdl2<sdl2_watch_call>("SDL_AddEventWatch");
    w.del = loaded_sdl2<sdl2_watch_call>("SDL_DelEventWatch");
    w.from_id = loaded_sdl2<sdl2_window_from_id>("SDL_GetWindowFromID");
    w.wm_info = loaded_sdl2<sdl2_window_wm_info>("SDL_GetWindowWMInfo");
    if (w.add == nullptr || w.del == nullptr || w.from_id == nullptr || w.wm_info == nullptr) {
        return;
    }
    w.input_extension = input_extension;
    w.added = true;
    shown_watch = w;
    shown_watch.add(watch_window, nullptr);
}

input_settled_when_shown::~input_settled_when_shown() {
    if (shown_watch.added) {
        // SDL's display is open still; the question asked of it is answered before it
        // can close.
        leave_out_keymap_notify(true);
        shown_watch.del(watch_window, nullptr);
        shown_watch = window_watch();
    }
}

namespace {

// X's rule for a character typed with Ctrl held.
int control_code(int c) {
    if ((c >= '@' && c < 127) || c == ' ') {
        return c & 0x1F;
    }
    if (c == '2') {
        return 0;
    }
    if (c >= '3' && c <= '7') {
        return c - '3' + 27;
    }
    if (c == '8') {
        return 127;
    }
    if (c == '/') {
        return '_' & 0x1F;
    }
    return c;
}

} // namespace

// With Ctrl held, X's own translation, which classic SDL 1.2 passes on, turns a character
// into its control code: Ctrl+A gives 1 and Ctrl+[ gives 27, Escape.
int typed_character(const SDL_keysym& key) {
    const int c = key.unicode;
    if (compat() && (key.mod & KMOD_CTRL) != 0 && c < 128) {
        return control_code(c);
    }
    return c;
}

} // namespace genv::sdl_stack
