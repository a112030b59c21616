// The kit's glue to SDL 1.2: start-up and shut-down, the window surface, presenting
// frames, and the translation of SDL events into event records.
#include "graphics.hpp"

#include "canvas.hpp"
#include "frame.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace genv {
namespace {

// Keeps the libraries' own chatter (Xlib, SDL, fontconfig) off the console while they
// start: the program writes nothing to standard output or standard error.
class silence {
  public:
    silence() {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        for (int i = 0; i < 2; ++i) {
            saved_[i] = null < 0 ? -1 : ::dup(i + 1);
            if (saved_[i] >= 0) {
                ::dup2(null, i + 1);
            }
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~silence() {
        for (int i = 0; i < 2; ++i) {
            if (saved_[i] >= 0) {
                ::dup2(saved_[i], i + 1);
                ::close(saved_[i]);
            }
        }
    }
    silence(const silence&) = delete;
    silence& operator=(const silence&) = delete;

  private:
    int saved_[2];
};

// Xlib's default handler for a lost X connection prints a message and exits; a game whose
// display went away ends silently, as when its window is closed.
int display_lost(Display*) {
    _exit(0);
}

void give_up(int) {
    _exit(1);
}

// The name of the running executable, which SDL also gives the window as its class: a
// window manager and a task bar then show the program's own name as the window's title.
std::string program_name() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        const char* slash = std::strrchr(path, '/');
        return slash != nullptr ? slash + 1 : path;
    }
    return program_invocation_short_name;
}

// Events the kit has taken out of SDL, in arrival order. It has no fixed limit, unlike
// SDL's own queue of 128, so a burst of input loses nothing. A record of type 0 marks
// the end of input (the window was closed).
std::deque<event> pending;
bool pumping = false;
// Set by SDL's SIGINT/SIGTERM handler, which reaches the event filter from a signal:
// there only this flag may be touched.
volatile std::sig_atomic_t quit_signalled = 0;
int display_fd = -1;
Display* display = nullptr;
sigset_t wait_mask;

int translate_and_keep(const SDL_Event* e);

class session {
  public:
    session() {
        // Without a choice of the user's, only the window system will do: Debian's SDL
        // would otherwise fall back to drawing in the terminal.
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver == nullptr || *driver == '\0') {
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
        }
        // SIGINT and SIGTERM become a window close. They are let through only while the
        // kit waits for input, so a signal can never interrupt the event queue's upkeep;
        // the threads SDL starts inherit the blocked mask.
        sigset_t quit_signals;
        sigemptyset(&quit_signals);
        sigaddset(&quit_signals, SIGINT);
        sigaddset(&quit_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &quit_signals, &wait_mask);
        sigdelset(&wait_mask, SIGINT);
        sigdelset(&wait_mask, SIGTERM);

        // A display that accepts the connection but never answers would hang start-up.
        struct sigaction alarm_action {};
        alarm_action.sa_handler = give_up;
        struct sigaction old_alarm {};
        sigaction(SIGALRM, &alarm_action, &old_alarm);
        itimerval deadline{};
        deadline.it_value.tv_usec = 900 * 1000;
        setitimer(ITIMER_REAL, &deadline, nullptr);
        bool ok;
        {
            silence quiet;
            ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) == 0;
            if (ok) {
                SDL_EnableUNICODE(1);
                ok = TTF_Init() == 0;
            }
        }
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_alarm, nullptr);
        if (!ok) {
            _exit(1);
        }
        // SDL 1.2 runs its timer service as a thread that wakes every millisecond, for as
        // long as the service runs, whether or not a timer is set. Nothing here ever sets
        // one, so once the service is known to start it is stopped again: an idle game
        // then sleeps until the window system has something to say.
        SDL_QuitSubSystem(SDL_INIT_TIMER);
        const std::string title = program_name();
        SDL_WM_SetCaption(title.c_str(), title.c_str());
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11) {
            display = info.info.x11.display;
            display_fd = ConnectionNumber(display);
            XSetIOErrorHandler(display_lost);
        }
        SDL_SetEventFilter(translate_and_keep);
    }
    ~session() {
        TTF_Quit();
        SDL_Quit();
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;
};

// Constructed before gout and gin, destroyed after them.
session started;

// The frame being drawn is recorded in `current` and painted onto `back` at the refresh,
// only where it differs from `previous`, the frame `back` holds. Past this many operations
// without a refresh the recording is painted at once, so that it cannot grow without end.
canvas back;
frame_list current, previous;
bool previous_valid = false;
constexpr std::size_t max_recorded = 1 << 20;
SDL_Surface* screen = nullptr;

void restart_recording() {
    current.start(back.state());
    previous_valid = false;
}

void paint_recorded() {
    current.paint(back, nullptr);
    restart_recording();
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

// SDL 1.2 gives no character on a release, so each key remembers what its press gave.
int pressed_code[SDLK_LAST];

// Fills `out` from an SDL event; false for events that are no key or mouse event or that
// carry nothing the kit can deliver.
bool translate(const SDL_Event& e, event& out) {
    out = event{};
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDLKey sym = e.key.keysym.sym;
        const int code =
            e.key.keysym.unicode != 0 ? int(e.key.keysym.unicode) : code_without_character(sym);
        if (code == 0) {
            return false;
        }
        if (sym >= 0 && sym < SDLK_LAST) {
            pressed_code[sym] = code;
        }
        out.keycode = code;
        out.type = ev_key;
        return true;
    }
    case SDL_KEYUP: {
        const SDLKey sym = e.key.keysym.sym;
        int code = 0;
        if (sym >= 0 && sym < SDLK_LAST) {
            code = pressed_code[sym];
            pressed_code[sym] = 0;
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
        out.pos_x = e.motion.x;
        out.pos_y = e.motion.y;
        out.type = ev_mouse;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button < btn_left || e.button.button > btn_wheeldown) {
            return false;
        }
        out.pos_x = e.button.x;
        out.pos_y = e.button.y;
        out.button = e.type == SDL_MOUSEBUTTONDOWN ? e.button.button : -e.button.button;
        out.type = ev_mouse;
        return true;
    default:
        return false;
    }
}

void keep(const SDL_Event& e) {
    event ev;
    if (e.type == SDL_QUIT) {
        pending.push_back(event{});
    } else if (translate(e, ev)) {
        pending.push_back(ev);
    }
}

// SDL calls this for every event it converts from the window system, before its own
// bounded queue; the event is kept here and SDL's copy dropped.
int translate_and_keep(const SDL_Event* e) {
    if (!pumping) {
        // Outside a pump, events come from SDL's own bookkeeping while a video mode is set
        // (activation, exposure), which is no input, or from its SIGINT/SIGTERM handler,
        // where nothing but the flag may be touched.
        if (e->type == SDL_QUIT) {
            quit_signalled = 1;
        }
        return 0;
    }
    keep(*e);
    return 0;
}

// Moves everything SDL has into `pending`: what the window system sent, through the
// filter, and what was pushed with SDL_PushEvent, which bypasses the filter.
void pump() {
    pumping = true;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
        keep(e);
    }
    pumping = false;
    if (quit_signalled) {
        quit_signalled = 0;
        pending.push_back(event{});
    }
}

// Blocks until the window system has something to say (or a quit signal arrives).
// False when waiting is no longer possible.
bool wait_for_input() {
    if (display_fd < 0) {
        const timespec tick{0, 10 * 1000 * 1000};
        return ppoll(nullptr, 0, &tick, &wait_mask) >= 0 || errno == EINTR;
    }
    if (XEventsQueued(display, QueuedAlready) > 0) {
        return true;
    }
    pollfd p{display_fd, POLLIN, 0};
    const int n = ppoll(&p, 1, nullptr, &wait_mask);
    if (n < 0) {
        return errno == EINTR;
    }
    return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

bool input_ended = false;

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

struct rect_list {
    std::vector<SDL_Rect> rects;
    void add(int x0, int y0, int x1, int y1) {
        SDL_Rect r;
        r.x = Sint16(x0);
        r.y = Sint16(y0);
        r.w = Uint16(x1 - x0 + 1);
        r.h = Uint16(y1 - y0 + 1);
        rects.push_back(r);
    }
};

} // namespace

groutput gout;
grinput gin;

bool groutput::open(unsigned width, unsigned height, bool fullscreen) {
    screen = nullptr;
    back.reset(0, 0);
    restart_recording();
    // SDL 1.2 keeps pitches in 16 bits and rectangle positions in signed 16 bits.
    if (width == 0 || height == 0 || width > 16383 || height > 32767) {
        return false;
    }
    SDL_Surface* s;
    {
        silence quiet;
        s = SDL_SetVideoMode(int(width), int(height), 32,
                             SDL_SWSURFACE | (fullscreen ? SDL_FULLSCREEN : 0));
    }
    if (s == nullptr || s->format->BytesPerPixel != 4 || s->w != int(width) ||
        s->h != int(height)) {
        return false;
    }
    screen = s;
    pixel_layout layout;
    layout.r_shift = s->format->Rshift;
    layout.g_shift = s->format->Gshift;
    layout.b_shift = s->format->Bshift;
    back.reset(s->w, s->h, layout);
    restart_recording();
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
    SDL_UpdateRect(s, 0, 0, 0, 0);
    return true;
}

groutput::operator bool() const {
    return screen != nullptr;
}

namespace {

void recorded() {
    if (current.size() >= max_recorded) {
        paint_recorded();
    }
}

} // namespace

groutput& groutput::operator<<(const move_to& m) {
    if (screen != nullptr) {
        current.move_to(m.x, m.y);
        recorded();
    }
    return *this;
}

groutput& groutput::operator<<(const color& c) {
    if (screen != nullptr) {
        current.color(c.r, c.g, c.b);
        recorded();
    }
    return *this;
}

groutput& groutput::operator<<(const box& b) {
    if (screen != nullptr) {
        current.box(b.w, b.h);
        recorded();
    }
    return *this;
}

groutput& groutput::operator<<(const text& t) {
    if (screen != nullptr) {
        current.text(t.s);
        recorded();
    }
    return *this;
}

// The video surface holds the frame last presented, so comparing with it finds exactly
// what changed; only those pixels are copied and sent to the window system. A frame whose
// operations equal the previous frame's changes nothing and costs no pixel work at all.
groutput& groutput::operator<<(refresh_t) {
    if (screen == nullptr) {
        return *this;
    }
    if (previous_valid && current.same_as(previous)) {
        current.start(back.state());
        return *this;
    }
    const std::vector<rect> repainted = current.paint(back, previous_valid ? &previous : nullptr);
    std::swap(current, previous);
    previous_valid = true;
    current.start(back.state());

    if (SDL_MUSTLOCK(screen)) {
        SDL_LockSurface(screen);
    }
    rect_list changed;
    for (const rect& area : repainted) {
        const int w = area.x1 - area.x0 + 1;
        int band_top = -1, band_x0 = 0, band_x1 = 0;
        for (int y = area.y0; y <= area.y1; ++y) {
            const Uint32* src = back.row(y) + area.x0;
            Uint32* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) +
                                                    std::size_t(y) * screen->pitch) +
                          area.x0;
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
    if (SDL_MUSTLOCK(screen)) {
        SDL_UnlockSurface(screen);
    }
    if (!changed.rects.empty()) {
        SDL_UpdateRects(screen, int(changed.rects.size()), changed.rects.data());
    }
    return *this;
}

grinput& grinput::operator>>(event& ev) {
    ev = event{};
    while (!input_ended && pending.empty()) {
        pump();
        if (pending.empty() && !wait_for_input()) {
            input_ended = true;
        }
    }
    if (input_ended) {
        return *this;
    }
    const event next = pending.front();
    pending.pop_front();
    if (next.type == 0) {
        input_ended = true;
        pending.clear();
        return *this;
    }
    ev = next;
    return *this;
}

grinput::operator bool() const {
    return !input_ended;
}

} // namespace genv
