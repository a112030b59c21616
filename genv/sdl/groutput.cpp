// The output stream: opening the window, recording each frame's operations, and at the
// refresh painting what changed and presenting only the changed rectangles through SDL.
#include "graphics.hpp"

#include "canvas.hpp"
#include "desktop_scale.hpp"
#include "frame_operations.hpp"
#include "kit_parts.hpp"
#include "monitors.hpp"
#include "sdl_stack.hpp"
#include "session.hpp"
#include "surface_layout.hpp"
#include "window_icon.hpp"
#include "window_scale.hpp"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace genv {
namespace {

// The stream's state, which the kit's parts own (see kit_parts.hpp).
output_state& state = the_kit.output;

// Past this many operations without a refresh the recording is painted at once, so that it
// cannot grow without end.
constexpr std::size_t max_recorded = 1 << 20;

Uint32* shown_row(int y) {
    if (state.factor == 1) {
        return reinterpret_cast<Uint32*>(static_cast<Uint8*>(state.screen->pixels) +
                                         std::size_t(y) * state.screen->pitch);
    }
    return state.shown_pixels.data() + std::size_t(y) * std::size_t(state.back.width());
}

// Repeats pixels x0..x1 of frame row y into their blocks of the video surface.
void enlarge(int y, int x0, int x1) {
    const Uint32* src = shown_row(y);
    Uint8* pixels = static_cast<Uint8*>(state.screen->pixels);
    Uint32* first =
        reinterpret_cast<Uint32*>(pixels + std::size_t(y) * state.factor * state.screen->pitch);
    for (int x = x0; x <= x1; ++x) {
        std::fill_n(first + std::size_t(x) * state.factor, state.factor, src[x]);
    }
    const std::size_t bytes = std::size_t(x1 - x0 + 1) * state.factor * 4;
    for (int k = 1; k < state.factor; ++k) {
        std::memcpy(pixels + (std::size_t(y) * state.factor + k) * state.screen->pitch +
                        std::size_t(x0) * state.factor * 4,
                    first + std::size_t(x0) * state.factor, bytes);
    }
}

void restart_recording() {
    state.current.start(state.back.state());
    state.previous_layout = frame_layout();
}

void paint_recorded() {
    state.current.paint(state.back);
    restart_recording();
}

// The rows compared are known to differ somewhere; pairs of pixels are compared at once.
int first_difference(const Uint32* a, const Uint32* b, int n) {
    int x = 0;
    for (std::uint64_t u, v; x + 2 <= n; x += 2) {
        std::memcpy(&u, a + x, 8);
        std::memcpy(&v, b + x, 8);
        if (u != v) {
            break;
        }
    }
    while (a[x] == b[x]) {
        ++x;
    }
    return x;
}

int last_difference(const Uint32* a, const Uint32* b, int n) {
    int x = n;
    for (std::uint64_t u, v; x >= 2; x -= 2) {
        std::memcpy(&u, a + x - 2, 8);
        std::memcpy(&v, b + x - 2, 8);
        if (u != v) {
            break;
        }
    }
    x -= 1;
    while (a[x] == b[x]) {
        --x;
    }
    return x;
}

// Rectangles of the frame, kept as the window's rectangles they cover.
struct rect_list {
    std::vector<SDL_Rect> rects;
    void add(int x0, int y0, int x1, int y1) {
        SDL_Rect r;
        r.x = Sint16(x0 * state.factor);
        r.y = Sint16(y0 * state.factor);
        r.w = Uint16((x1 - x0 + 1) * state.factor);
        r.h = Uint16((y1 - y0 + 1) * state.factor);
        rects.push_back(r);
    }
};

} // namespace

groutput gout;

namespace {

// The room a new window appears in, read from the display only when the window's factor
// or its place depends on it: the factor asked for is more than 1, or the kit places the
// window. A layout read already, with the desktop's factor, is used as it is.
screen_area room_for_new_window(int asked_factor, bool fullscreen,
                                const screen_layout* read = nullptr) {
    if (asked_factor > 1 || (!fullscreen && sdl_stack::places_new_windows())) {
        return room_under_pointer(read != nullptr ? *read
                                                  : current_layout(session::layout_sources_now()));
    }
    return screen_area{0, 0, 0, 0};
}

// The factor asked for: GDK_SCALE's when it is set, else the desktop's own.
int asked_factor(screen_layout& layout, bool& layout_read) {
    layout_read = false;
    if (desktop_scale::gdk_scale_set()) {
        return asked_scale(std::getenv("GDK_SCALE"));
    }
    return desktop_scale::at_start(layout, layout_read);
}

// SDL's window of w x h pixels: the one open, given the new size, or a new one.
SDL_Surface* set_video_mode(int w, int h, bool fullscreen) {
    const SDL_Surface* open = SDL_GetVideoSurface();
    silence quiet;
    const quiet_layers layers;
    if (open != nullptr && (open->w != w || open->h != h) &&
        sdl_stack::makes_windows_anew_to_resize() && !session::restart_video()) {
        return nullptr;
    }
    const sdl_stack::pointer_beneath_while_mapping pointer(keep_pointer_beneath);
    const sdl_stack::input_settled_when_shown settled(session::input_opcode());
    return SDL_SetVideoMode(w, h, 32, SDL_SWSURFACE | (fullscreen ? SDL_FULLSCREEN : 0));
}

// The icon goes on the window manager's own window: the one SDL draws in is a child of it
// in SDL 1.2, and the same window in sdl12-compat. The atom the display check interned
// saves a round trip.
void put_icon_on_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11) {
        put_window_icon(info.info.x11.display, info.info.x11.wmwindow, session::icon_atom());
    }
}

void clear_to_black(SDL_Surface* s) {
    if (SDL_MUSTLOCK(s)) {
        SDL_LockSurface(s);
    }
    for (int y = 0; y < s->h; ++y) {
        std::memset(static_cast<Uint8*>(s->pixels) + std::size_t(y) * s->pitch, 0,
                    std::size_t(s->w) * 4);
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_UnlockSurface(s);
    }
}

} // namespace

// GDK_SCALE, the setting X11 desktops use to enlarge programs on dense screens, or else the
// desktop's own factor, presents every frame enlarged by its whole factor, each pixel a
// block; drawing and input keep the frame's own coordinates.
bool groutput::open(unsigned width, unsigned height, bool fullscreen) {
    state = output_state();
    restart_recording();
    if (width == 0 || height == 0 || width > max_window_width || height > max_window_height) {
        return false;
    }
    screen_layout screens;
    bool screens_read = false;
    const int asked = asked_factor(screens, screens_read);
    const screen_area room =
        room_for_new_window(asked, fullscreen, screens_read ? &screens : nullptr);
    const int f = scale_for(asked, width, height, room.width, room.height);
    const int w = int(width) * f, h = int(height) * f;
    if (!fullscreen) {
        sdl_stack::before_new_window(room, w, h);
    }
    // Input can reach the kit while the mode is being set (see sdl_event_filter): its
    // positions are turned into the frame's by the window's factor from the start.
    state.factor = f;
    SDL_Surface* s = set_video_mode(w, h, fullscreen);
    pixel_layout layout;
    if (s == nullptr || s->w != w || s->h != h || !layout_of(*s->format, layout)) {
        state.factor = 1;
        return false;
    }
    state.screen = s;
    state.fullscreen = fullscreen;
    state.pixels = layout;
    session::attach_window();
    state.back.reset(int(width), int(height), layout);
    if (f > 1) {
        state.shown_pixels.assign(std::size_t(width) * height, 0);
    }
    restart_recording();
    clear_to_black(s);
    if (!sdl_stack::shows_new_windows_black()) {
        SDL_UpdateRect(s, 0, 0, 0, 0);
    }
    put_icon_on_window();
    return true;
}

namespace {

// The frame is painted in the window's pixel format, which a window made anew on the same
// screen keeps; one that did not could not show the frame painted so far.
bool same_pixels(const pixel_layout& a, const pixel_layout& b) {
    return a.r_shift == b.r_shift && a.g_shift == b.g_shift && a.b_shift == b.b_shift &&
           a.r_bits == b.r_bits && a.g_bits == b.g_bits && a.b_bits == b.b_bits;
}

} // namespace

bool follow_scale(int asked) {
    if (state.screen == nullptr) {
        return true;
    }
    const int width = state.back.width(), height = state.back.height();
    const screen_area room = room_for_new_window(asked, state.fullscreen);
    const int f = scale_for(asked, unsigned(width), unsigned(height), room.width, room.height);
    if (f == state.factor) {
        return true;
    }
    // The frame last presented, black before the first, is shown again at the new size;
    // the recording and the painted frame stay as they are, in the frame's own pixels.
    std::vector<Uint32> shown(std::size_t(width) * std::size_t(height));
    if (SDL_MUSTLOCK(state.screen)) {
        SDL_LockSurface(state.screen);
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(shown.data() + std::size_t(y) * width, shown_row(y), std::size_t(width) * 4);
    }
    if (SDL_MUSTLOCK(state.screen)) {
        SDL_UnlockSurface(state.screen);
    }
    const int w = width * f, h = height * f;
    if (!state.fullscreen) {
        sdl_stack::before_new_window(room, w, h);
    }
    state.factor = f;
    SDL_Surface* s = set_video_mode(w, h, state.fullscreen);
    pixel_layout layout;
    if (s == nullptr || s->w != w || s->h != h || !layout_of(*s->format, layout) ||
        !same_pixels(layout, state.pixels)) {
        state.screen = nullptr;
        state.factor = 1;
        return false;
    }
    state.screen = s;
    session::attach_window();
    state.shown_pixels.clear();
    if (f > 1) {
        state.shown_pixels.assign(shown.begin(), shown.end());
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_LockSurface(s);
    }
    for (int y = 0; y < height; ++y) {
        if (f == 1) {
            std::memcpy(shown_row(y), shown.data() + std::size_t(y) * width,
                        std::size_t(width) * 4);
        } else {
            enlarge(y, 0, width - 1);
        }
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_UnlockSurface(s);
    }
    SDL_UpdateRect(s, 0, 0, 0, 0);
    if (sdl_stack::makes_windows_anew_to_resize()) {
        put_icon_on_window();
    }
    return true;
}

// The video surface holds the frame last presented, so it is all there is to send again.
void present_whole_window() {
    if (state.screen != nullptr) {
        const quiet_layers quiet;
        session::read_sent_events();
        SDL_UpdateRect(state.screen, 0, 0, 0, 0);
    }
}

int window_scale() {
    return state.factor;
}

groutput::operator bool() const {
    return state.screen != nullptr;
}

namespace {

void paint_if_full() {
    if (state.current.size() >= max_recorded) {
        paint_recorded();
    }
}

} // namespace

groutput& groutput::operator<<(const drawing_operation& op) {
    if (state.screen != nullptr) {
        state.current.record(op);
        paint_if_full();
    }
    return *this;
}

namespace {

// The refresh's steps. A frame whose operations equal the previous frame's changes
// nothing and costs no pixel work at all.
bool unchanged() {
    return state.previous_layout.holds_frame() && state.current.same_as(state.previous);
}

// Paints the frame where it differs from the one before; it becomes the one before.
std::vector<rect> paint_changes() {
    // After an open or a forced paint the layout holds nothing, and everything is painted.
    painted_frame painted = state.current.paint(state.back, state.previous, state.previous_layout);
    std::swap(state.current, state.previous);
    state.previous_layout = std::move(painted.layout);
    state.current.start(state.back.state());
    return std::move(painted.repainted);
}

// Comparing the repainted areas with the frame last presented finds exactly what changed:
// only those pixels are copied (and enlarged, at a factor above 1), and the rectangles
// they span, a band of rows at a time, are what the window system is sent.
rect_list copy_changed_rows(const std::vector<rect>& repainted) {
    if (SDL_MUSTLOCK(state.screen)) {
        SDL_LockSurface(state.screen);
    }
    rect_list changed;
    for (const rect& area : repainted) {
        const int w = area.x1 - area.x0 + 1;
        int band_top = -1, band_x0 = 0, band_x1 = 0;
        for (int y = area.y0; y <= area.y1; ++y) {
            const Uint32* src = state.back.row(y) + area.x0;
            Uint32* dst = shown_row(y) + area.x0;
            if (std::memcmp(src, dst, std::size_t(w) * 4) == 0) {
                if (band_top >= 0) {
                    changed.add(area.x0 + band_x0, band_top, area.x0 + band_x1, y - 1);
                    band_top = -1;
                }
                continue;
            }
            const int x0 = first_difference(src, dst, w);
            const int x1 = last_difference(src, dst, w);
            std::memcpy(dst + x0, src + x0, std::size_t(x1 - x0 + 1) * 4);
            if (state.factor > 1) {
                enlarge(y, area.x0 + x0, area.x0 + x1);
            }
            if (band_top < 0) {
                band_top = y;
                band_x0 = x0;
                band_x1 = x1;
            } else {
                band_x0 = std::min(band_x0, x0);
                band_x1 = std::max(band_x1, x1);
            }
        }
        if (band_top >= 0) {
            changed.add(area.x0 + band_x0, band_top, area.x0 + band_x1, area.y1);
        }
    }
    if (SDL_MUSTLOCK(state.screen)) {
        SDL_UnlockSurface(state.screen);
    }
    return changed;
}

// Classic SDL 1.2 puts the rectangles on the screen before it returns; where a stack would
// hold back a small update, the whole surface is sent (see sdl_stack.hpp).
void send(rect_list& changed) {
    if (changed.rects.empty()) {
        return;
    }
    const quiet_layers quiet;
    session::read_sent_events();
    if (sdl_stack::presents_whole_surface()) {
        SDL_UpdateRect(state.screen, 0, 0, 0, 0);
    } else {
        SDL_UpdateRects(state.screen, int(changed.rects.size()), changed.rects.data());
    }
}

} // namespace

groutput& groutput::operator<<(refresh_t) {
    if (state.screen == nullptr) {
        return *this;
    }
    if (unchanged()) {
        state.current.start(state.back.state());
        return *this;
    }
    rect_list changed = copy_changed_rows(paint_changes());
    send(changed);
    return *this;
}

} // namespace genv
