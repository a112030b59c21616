// Which SDL 1.2 runs beneath the kit, and what the kit does on each stack to make it behave
// as classic SDL 1.2 does: the settings it gives the layers, where a window goes, how a
// window changes size, how frames are presented and what a key types.
#include "sdl_stack.hpp"

#include "event_merge.hpp"
#include "event_rescue.hpp"
#include "sdl2_layout.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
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
#include <vector>

// Xlib's hooks for the conversion of the server's messages, as <X11/Xlibint.h> declares
// them; that header also defines `min` and `max` as macros, which break the C++ library.
extern "C" {
Bool (*XESetWireToError(Display*, int, Bool (*)(Display*, XErrorEvent*, xError*)))(Display*,
                                                                                   XErrorEvent*,
                                                                                   xError*);
Bool (*XESetWireToEvent(Display*, int, Bool (*)(Display*, XEvent*, xEvent*)))(Display*, XEvent*,
                                                                              xEvent*);
}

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

// Classic SDL 1.2 draws on a DirectColor visual wherever the screen has one, ahead of the
// TrueColor one, so that it could change the gamma with the window's own colormap. The
// game sets no gamma, and Xnest cannot pass such a window on to the server it runs on:
// that server refuses it (BadMatch), and Xnest ends. On TrueColor the pixels are the same.
void prefer_classic_settings() {
    prefer("SDL_VIDEO_X11_NODIRECTCOLOR", "1");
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
    } else {
        prefer_classic_settings();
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
// has waited for answers of its own and this one has come with them. This object holds
// that question between the two, and the window it was last asked for, which needs it
// once only.
class keymap_notice_selection {
  public:
    // Whether `window` of `d` was settled already.
    bool settled(Display* d, Window window) const {
        return d == settled_display_ && window == settled_window_;
    }
    // Forgets the window settled last: a new window is on its way.
    void forget() {
        settled_display_ = nullptr;
        settled_window_ = None;
    }
    // Asks for the selection of `window`, the window settled from now on.
    void ask(Display* d, Window window) {
        xcb_connection_t* c = XGetXCBConnection(d);
        question_ = {d, window, xcb_get_window_attributes(c, xcb_window_t(window)).sequence};
        xcb_flush(c);
        settled_display_ = d;
        settled_window_ = window;
    }
    // Takes KeymapStateMask out of the selection once the answer is there. With `wait`,
    // waits for the answer where it has not come yet; without, leaves the question open
    // until it has.
    void leave_out(bool wait);

  private:
    struct question {
        Display* display = nullptr;
        Window window = None;
        unsigned int sequence = 0;
    } question_;
    Display* settled_display_ = nullptr;
    Window settled_window_ = None;
} keymap_selection;

void keymap_notice_selection::leave_out(bool wait) {
    if (question_.display == nullptr) {
        return;
    }
    xcb_connection_t* c = XGetXCBConnection(question_.display);
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (wait) {
        reply = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes_cookie_t{question_.sequence}, &error);
    } else if (xcb_poll_for_reply(c, question_.sequence, &reply, &error) == 0) {
        return;
    }
    const auto* attributes = static_cast<const xcb_get_window_attributes_reply_t*>(reply);
    if (attributes != nullptr && (attributes->your_event_mask & KeymapStateMask) != 0) {
        XSelectInput(question_.display, question_.window,
                     attributes->your_event_mask & ~KeymapStateMask);
        XFlush(question_.display);
    }
    std::free(reply);
    std::free(error);
    question_ = question();
}

// SDL2 draws a window's pixels in memory it shares with the server where the server has
// MIT-SHM, and takes only BadAccess in answer to the attach as the server's refusal. A
// server may refuse the attach with another error: over `ssh -X` and `-Y` it answers
// BadRequest to every request of MIT-SHM but the version query, as for a client it does
// not take for local. SDL2 then hands the error on to the handler before its own, which
// keeps quiet, and goes on sending every frame from memory the server never attached:
// the window stays black for ever. So on SDL's display every error in answer to the
// attach reaches the handlers as BadAccess, the refusal SDL2 knows: it then draws through
// the connection itself, as it does on a server without the extension.
constexpr int shm_attach = 1; // X_ShmAttach, MIT-SHM's minor opcode for the attach
int shared_memory_opcode = -1;

using error_conversion = Bool (*)(Display*, XErrorEvent*, xError*);
struct refusal_conversion {
    Display* display = nullptr;
    int opcode = 0;
    // Xlib's own conversion of each of the core protocol's errors, which runs first.
    error_conversion before[BadImplementation + 1] = {};
} shm_refusal;

Bool attach_refused_as_bad_access(Display* d, XErrorEvent* error, xError* wire) {
    const int code = error->error_code;
    const error_conversion before =
        code >= 0 && code <= BadImplementation ? shm_refusal.before[code] : nullptr;
    if (before != nullptr && !before(d, error, wire)) {
        return False;
    }
    if (d == shm_refusal.display && error->request_code == shm_refusal.opcode &&
        error->minor_code == shm_attach) {
        error->error_code = BadAccess;
    }
    return True;
}

// With `opcode` unknown (-1), the server is asked: one round trip.
void take_any_attach_refusal_as_bad_access(Display* d, int opcode) {
    if (opcode < 0) {
        int event, error;
        opcode = XQueryExtension(d, "MIT-SHM", &opcode, &event, &error) ? opcode : 0;
    }
    shm_refusal.display = d;
    shm_refusal.opcode = opcode;
    if (opcode == 0) {
        return;
    }
    for (int code = BadRequest; code <= BadImplementation; ++code) {
        if (code == BadAccess) {
            continue;
        }
        const error_conversion was = XESetWireToError(d, code, attach_refused_as_bad_access);
        if (was != attach_refused_as_bad_access) {
            shm_refusal.before[code] = was;
        }
    }
}

// Another client can send the game's window any event it makes up (XSendEvent), which
// the server marks as sent so. Those that would be input, or that would tell the window a
// size, are not the window system's word, and none of the stacks tells them apart:
//
// - Key, button and pointer events made up by another client are dropped, as xterm drops
//   them: a made-up Escape would end the game, a made-up click would place a mark (on
//   SDL3), and no player made either. Real input, XTEST's too, is never marked so.
// - A made-up ConfigureNotify tells the window's position, as the ICCCM has window
//   managers send it after a move; the window's size comes from the server's own events
//   only. A made-up one keeps the size the server last told (and is dropped where the
//   server has told none): one saying 1 x 1 made the stacks hold clicks to that size, and
//   one saying 65535 x 65535 had SDL2 and SDL3 make a surface of that size, 16 GB.
// - A ConfigureNotify of the server's own tells the window's size, and a window can be
//   made larger than the screen by another client; the layers are told no more than the
//   screen's size, or the size the kit asked for where that is larger (a screen smaller
//   than the game), so that no event makes them ask for a surface larger than that.
using event_conversion = Bool (*)(Display*, XEvent*, xEvent*);
event_conversion event_before[LASTEvent] = {};
// Past the checks, a flood of pointer movements or keymap notices is merged as it is read
// (see event_merge.hpp): the same converter does both, since two of the kit's converters
// chained in Xlib's table would each take the other for the one before it when set again.
constexpr int events_checked[] = {KeyPress,     KeyRelease,      ButtonPress, ButtonRelease,
                                  MotionNotify, ConfigureNotify, KeymapNotify};

// The size of the window the kit asked for last, in the window's pixels.
int asked_width = 0, asked_height = 0;

// The size the server last told each window, on each display.
struct told_size {
    Display* display;
    Window window;
    int width, height;
};
std::vector<told_size> told_sizes;

told_size* told_size_of(Display* d, Window w) {
    for (told_size& t : told_sizes) {
        if (t.display == d && t.window == w) {
            return &t;
        }
    }
    return nullptr;
}

// False where the event is dropped.
bool size_from_the_server_only(Display* d, XConfigureEvent& e) {
    told_size* told = told_size_of(d, e.window);
    if (e.send_event) {
        if (told == nullptr) {
            return false;
        }
        e.width = told->width;
        e.height = told->height;
        return true;
    }
    const Screen* screen = ScreenOfDisplay(d, DefaultScreen(d));
    e.width = std::min(e.width, std::max(WidthOfScreen(screen), asked_width));
    e.height = std::min(e.height, std::max(HeightOfScreen(screen), asked_height));
    if (told == nullptr) {
        told_sizes.push_back({d, e.window, e.width, e.height});
    } else {
        told->width = e.width;
        told->height = e.height;
    }
    return true;
}

Bool own_events_only(Display* d, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    const event_conversion before = type < LASTEvent ? event_before[type] : nullptr;
    if (before == nullptr || !before(d, event, wire)) {
        return False;
    }
    if (event->type == ConfigureNotify) {
        return size_from_the_server_only(d, event->xconfigure) ? True : False;
    }
    if (event->type != KeymapNotify && event->xany.send_event) {
        return False;
    }
    return event_merge::merged_into_last(d, *event) ? False : True;
}

// Called for every window SDL shows, it sets the hooks once on each display SDL opens (one
// each time its video starts), and tells a display opened anew at the address of one closed
// before by the hooks it lacks.
void take_only_own_events(Display* d) {
    bool fresh = false;
    for (int type : events_checked) {
        const event_conversion was = XESetWireToEvent(d, type, own_events_only);
        if (was != own_events_only) {
            event_before[type] = was;
            fresh = true;
        }
    }
    if (fresh) {
        told_sizes.erase(std::remove_if(told_sizes.begin(), told_sizes.end(),
                                        [&](const told_size& t) { return t.display == d; }),
                         told_sizes.end());
    }
}

void settle(Display* d, Window window, int input_extension) {
    take_only_own_events(d);
    if (running() == kind::compat_over_sdl2) {
        take_back_input_extension(d, window, input_extension);
        take_any_attach_refusal_as_bad_access(d, shared_memory_opcode);
    }
    keymap_selection.ask(d, window);
}

} // namespace

void learnt_shared_memory_opcode(int opcode) {
    shared_memory_opcode = opcode;
}

bool asks_for_shared_memory_opcode() {
    return running() == kind::compat_over_sdl2;
}

namespace {

// SDL3 moves a window it was given a place for to that place itself once the window is
// mapped, after the window manager has placed it; classic SDL and SDL2 leave the window
// where the manager put it. A manager that put the window somewhere of its own choosing
// (xfwm4 does where the place named lies on a monitor it does not know) limits that move
// to the screen as it knows it, and the window ended up across two monitors. So where the
// manager placed a new window elsewhere than the place named, the window is put back where
// the manager placed it, as on the other stacks. Where it went the manager tells the window
// before mapping it, in a ConfigureNotify of its own (the ICCCM's), which gives the
// window's place on the root; the window's place in the manager's frame comes with the
// reparenting. A manager that tells nothing before the map is left to its own.
struct placement_told {
    Window window = None;
    int x = 0, y = 0;
    int in_frame_x = 0, in_frame_y = 0;
    bool told = false, mapped = false;
};
std::vector<placement_told> placements;
bool place_named = false;
int named_x = 0, named_y = 0;

placement_told& placement_of(Window w) {
    for (placement_told& p : placements) {
        if (p.window == w) {
            return p;
        }
    }
    placements.push_back(placement_told{});
    placements.back().window = w;
    return placements.back();
}

void note_placement(const XEvent& x) {
    if (x.type == ReparentNotify && x.xreparent.event == x.xreparent.window) {
        placement_told& p = placement_of(x.xreparent.window);
        p.in_frame_x = x.xreparent.x;
        p.in_frame_y = x.xreparent.y;
    } else if (x.type == ConfigureNotify && x.xconfigure.send_event &&
               x.xconfigure.event == x.xconfigure.window) {
        placement_told& p = placement_of(x.xconfigure.window);
        if (!p.told && !p.mapped) {
            p.told = true;
            p.x = x.xconfigure.x;
            p.y = x.xconfigure.y;
        }
    } else if (x.type == MapNotify && x.xmap.event == x.xmap.window) {
        placement_of(x.xmap.window).mapped = true;
    }
}

// A manager that keeps the place named puts the window there, or its frame: the window then
// lies right of and below the place by the frame's borders, which are narrower than this.
// Where a manager nests the window in windows of its own, the reparenting tells the place
// in the innermost one, not in the frame.
constexpr int frame_border_bound = 64;

bool within_frame_of(int told, int named) {
    return told >= named && told - named < frame_border_bound;
}

// Once the window is open, nothing more is noted until the next window is given a place.
void keep_managers_place(Display* d, Window w) {
    const std::vector<placement_told> told = std::move(placements);
    placements.clear();
    const bool named = place_named;
    place_named = false;
    const auto p = std::find_if(told.begin(), told.end(),
                                [&](const placement_told& t) { return t.window == w; });
    if (!named || p == told.end() || !p->told) {
        return;
    }
    if (within_frame_of(p->x, named_x) && within_frame_of(p->y, named_y)) {
        return;
    }
    XMoveWindow(d, w, p->x - p->in_frame_x, p->y - p->in_frame_y);
    XFlush(d);
}

} // namespace

void note_window_system_event(const SDL_Event& e) {
    if (running() == kind::compat_over_sdl3 && place_named && e.type == SDL_SYSWMEVENT &&
        e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
        note_placement(e.syswm.msg->event.xevent);
    }
}

void after_window_opened(void* display, unsigned long window, int input_extension) {
    if (display == nullptr || window == 0) {
        return;
    }
    Display* d = static_cast<Display*>(display);
    if (!compat()) {
        take_only_own_events(d);
        return;
    }
    if (running() == kind::compat_over_sdl3) {
        keep_managers_place(d, Window(window));
    }
    if (!keymap_selection.settled(d, Window(window))) {
        settle(d, Window(window), input_extension);
    }
    keymap_selection.leave_out(true);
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
    asked_width = width;
    asked_height = height;
    placements.clear();
    place_named = places_new_windows() && room.width > 0 && room.height > 0;
    if (place_named) {
        named_x = room.x + std::max(0, (room.width - width) / 2);
        named_y = room.y + std::max(0, (room.height - height) / 2);
        char position[32];
        std::snprintf(position, sizeof position, "%d,%d", named_x, named_y);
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

// The parts of SDL2's interface that sdl2-compat keeps binary compatible for good, an event
// watch and the layout of the pointer's events, are written in sdl2_layout.hpp.
void (*pointer_taker)(const pointer_event&) = nullptr;
sdl2::watch_call delete_watch = nullptr;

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
    if (type == sdl2::mouse_motion) {
        sdl2::motion m;
        std::memcpy(&m, event, sizeof m);
        pointer_taker(pointer_event{m.x, m.y, 0, false});
    } else if (type == sdl2::mouse_button_down || type == sdl2::mouse_button_up) {
        sdl2::button b;
        std::memcpy(&b, event, sizeof b);
        if (b.button >= 1 && b.button <= 3) {
            pointer_taker(pointer_event{b.x, b.y, b.button, type == sdl2::mouse_button_down});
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
    const auto add = loaded_sdl2<sdl2::watch_call>("SDL_AddEventWatch");
    const auto del = loaded_sdl2<sdl2::watch_call>("SDL_DelEventWatch");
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

// SDL2's window events and the X window a window of SDL2's is, as sdl2-compat keeps them,
// are written in sdl2_layout.hpp too.
struct window_watch {
    sdl2::watch_call add = nullptr, del = nullptr;
    sdl2::window_from_id from_id = nullptr;
    sdl2::window_wm_info wm_info = nullptr;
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
    if (type != sdl2::window_event) {
        return 1;
    }
    sdl2::window w;
    std::memcpy(&w, event, sizeof w);
    if (w.event != sdl2::window_shown && w.event != sdl2::window_enter &&
        w.event != sdl2::window_focus_gained) {
        return 1;
    }
    void* window = shown_watch.from_id(w.window);
    sdl2::wm_info info{};
    info.major = 2;
    if (window == nullptr || shown_watch.wm_info(window, &info) == 0 ||
        info.subsystem != sdl2::syswm_x11 || info.info.x11.display == nullptr) {
        return 1;
    }
    Display* d = static_cast<Display*>(info.info.x11.display);
    if (w.event == sdl2::window_shown) {
        settle(d, Window(info.info.x11.window), shown_watch.input_extension);
    } else {
        keymap_selection.leave_out(false);
    }
    drop_queued_keymap_notices(d);
    return 1;
}

} // namespace

namespace {

// Classic SDL 1.2 maps its window, waits until it is mapped and only then attaches the
// window's shared memory, synchronising with the server with the whole event queue
// discarded, so that the attach's refusal is all it hears: the input the window had in
// between, often the player's first movement and click, or the press of a click whose
// release came later, was gone. Those events are kept while the mode is set and the ones
// discarded put back, to be read as if nothing had happened to them.
std::optional<event_rescue::keeper> classic_input_kept;

Display* classic_display() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

} // namespace

// The layer beneath is loaded by the time a window opens; where a part of its interface
// cannot be found, after_window_opened does all once SDL_SetVideoMode has returned.
input_settled_when_shown::input_settled_when_shown(int input_extension) {
    keymap_selection.forget();
    if (!compat()) {
        classic_input_kept.emplace(classic_display());
        return;
    }
    window_watch w;
    w.add = loaded_sdl2<sdl2::watch_call>("SDL_AddEventWatch");
    w.del = loaded_sdl2<sdl2::watch_call>("SDL_DelEventWatch");
    w.from_id = loaded_sdl2<sdl2::window_from_id>("SDL_GetWindowFromID");
    w.wm_info = loaded_sdl2<sdl2::window_wm_info>("SDL_GetWindowWMInfo");
    if (w.add == nullptr || w.del == nullptr || w.from_id == nullptr || w.wm_info == nullptr) {
        return;
    }
    w.input_extension = input_extension;
    w.added = true;
    shown_watch = w;
    shown_watch.add(watch_window, nullptr);
}

input_settled_when_shown::~input_settled_when_shown() {
    if (classic_input_kept) {
        classic_input_kept->put_back();
        classic_input_kept.reset();
    }
    if (shown_watch.added) {
        // SDL's display is open still; the question asked of it is answered before it
        // can close.
        keymap_selection.leave_out(true);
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
