// The session's start and end: made sound standard descriptors, the signals that end the
// game in every phase, X errors kept quiet, the display check, SDL and SDL_ttf started
// before main and stopped after it, the window's title, and what happens when memory runs out.
#include "session.hpp"

#include "desktop_scale.hpp"
#include "display_check.hpp"
#include "kit_parts.hpp"
#include "sdl_stack.hpp"
#include "window_scale.hpp"

#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <X11/Xlib-xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <iterator>
#include <new>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

namespace genv {

namespace {

// Points standard output and error at /dev/null, keeping the originals in `saved`.
void silence_output(int saved[2]) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        saved[i] = null < 0 ? -1 : ::fcntl(i + 1, F_DUPFD_CLOEXEC, 3);
        if (saved[i] >= 0) {
            ::dup2(null, i + 1);
        }
    }
    if (null >= 0) {
        ::close(null);
    }
}

void restore_output(int saved[2]) {
    for (int i = 0; i < 2; ++i) {
        if (saved[i] >= 0) {
            ::dup2(saved[i], i + 1);
            ::close(saved[i]);
            saved[i] = -1;
        }
    }
}

// An abort while the libraries start or open a window ends the game as running out of
// memory does: at once, with status 1.
void end_on_abort(int) {
    _exit(1);
}

} // namespace

silence::silence() {
    silence_output(saved_);
    abort_handler_ = std::signal(SIGABRT, end_on_abort);
}

silence::~silence() {
    std::signal(SIGABRT, abort_handler_);
    restore_output(saved_);
}

namespace {

// Built with AddressSanitizer, whose reports on standard error must be seen, and which
// takes crashes itself, quiet_layers does nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The faults of the layers beneath that quiet_layers ends the game on.
constexpr int layer_faults[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
struct sigaction before_quiet[std::size(layer_faults)];
volatile sig_atomic_t quiet_depth = 0;
volatile sig_atomic_t quiet_status = 1;
// /dev/null, and standard output and error as the game was given them.
int quiet_null = -1;
int kept_output[2] = {-1, -1};

// Inside a quiet_layers the fault ends the game; outside, the handler that was there
// before takes it: a crash then happens again as it would have, an abort ends as aborts do.
void fault_beneath(int sig) {
    if (quiet_depth > 0) {
        _exit(quiet_status);
    }
    for (std::size_t i = 0; i < std::size(layer_faults); ++i) {
        if (layer_faults[i] == sig) {
            sigaction(sig, &before_quiet[i], nullptr);
        }
    }
}

// Made once the session has started, while standard output and error are still the
// game's own: the descriptors and the handlers quiet_layers needs.
bool quiet_ready = false;

void prepare_quiet_layers() {
    if (sanitized) {
        return;
    }
    quiet_ready = [] {
        quiet_null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        for (int i = 0; i < 2; ++i) {
            kept_output[i] = ::fcntl(i + 1, F_DUPFD_CLOEXEC, 3);
        }
        if (quiet_null < 0 || kept_output[0] < 0 || kept_output[1] < 0) {
            return false;
        }
        for (std::size_t i = 0; i < std::size(layer_faults); ++i) {
            struct sigaction now {};
            now.sa_handler = fault_beneath;
            sigfillset(&now.sa_mask);
            now.sa_flags = SA_NODEFER;
            sigaction(layer_faults[i], &now, &before_quiet[i]);
        }
        return true;
    }();
}

} // namespace

quiet_layers::quiet_layers(int status) {
    if (!quiet_ready) {
        return;
    }
    if (quiet_depth++ == 0) {
        quiet_status = status;
        ::dup2(quiet_null, 1);
        ::dup2(quiet_null, 2);
    }
}

quiet_layers::~quiet_layers() {
    if (!quiet_ready) {
        return;
    }
    if (--quiet_depth == 0) {
        ::dup2(kept_output[0], 1);
        ::dup2(kept_output[1], 2);
    }
}

namespace {

Display* x_display = nullptr;
int x_fd = -1;
// The game's window and the frame SDL puts around it, once the window is open.
Window own_windows[2] = {None, None};
// A quit signal that arrives while the input stream reads is written to this pipe, which
// the stream waits on and looks at between events.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t reading = 0;
volatile sig_atomic_t ending = 0;
// Set when the input stream first reads: the game's window is open by then.
bool input_started = false;
int screen_w = 0, screen_h = 0;

// SIGINT and SIGTERM, the signals that end the game.
sigset_t both_quit_signals() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    return s;
}

// While the input stream reads, in its own code and its own wait, a quit signal ends the
// game between two events, the way closing its window does. Anywhere else (the start,
// drawing, presenting, the end, and inside SDL and Xlib while the stream reads) it ends
// the process at once with status 0: no library call that waits on the server can hold
// it back. Whichever thread the signal reaches, this holds.
void quit_signal(int) {
    if (reading && !ending && signal_pipe[1] >= 0) {
        const int saved = errno;
        [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], "q", 1);
        errno = saved;
        return;
    }
    _exit(0);
}

// Sets the handler for both signals, except one the parent ignores, which stays ignored
// (a shell without job control starts background programs so). One already pending is
// delivered once they are let through.
void handle_quit_signals() {
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction was;
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction now {};
        now.sa_handler = quit_signal;
        sigfillset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        sigaction(sig, &now, nullptr);
    }
    const sigset_t s = both_quit_signals();
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

void end_at_once(int) {
    _exit(0);
}

// How long the session's end may take. SDL's end waits for the server to confirm the
// window is gone; a server that no longer answers would hold the process for ever.
constexpr int shutdown_ms = 500;

// From here on a quit signal, or the time running out, ends the process with status 0.
void bound_the_shutdown() {
    ending = 1;
    struct sigaction now {};
    now.sa_handler = end_at_once;
    sigfillset(&now.sa_mask);
    sigaction(SIGALRM, &now, nullptr);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    itimerval once{};
    once.it_value.tv_usec = shutdown_ms * 1000;
    setitimer(ITIMER_REAL, &once, nullptr);
}

// Descriptors 0, 1 and 2 closed by the parent would otherwise be handed to the first files
// and sockets opened, and a write meant for the console would land in the X connection.
// Each closed one is opened on /dev/null before anything else is opened.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null != fd) {
                _exit(1); // Descriptors below fd are open, so only a failure lands here.
            }
        }
    }
}

// Out of memory anywhere, the game ends with status 1 and says nothing. It ends at once:
// exit handlers and destructors would need the memory that is missing.
void out_of_memory() {
    _exit(1);
}

// The libraries' own constructors run before any constructor of the program, and
// sdl12-compat's loads SDL2 there: when that fails, out of memory say, it prints why and
// aborts. So the program's very first code, run before any library's, blocks the quit
// signals (one that arrives meanwhile waits until the session has said what it means),
// makes the standard descriptors sound, sends output to /dev/null and takes an abort for
// "cannot start", until SDL has started. The dynamic loader's own work comes before this.
int start_output[2] = {-1, -1};

void quiet_start(int, char**, char**) {
    const sigset_t s = both_quit_signals();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    open_standard_descriptors();
    silence_output(start_output);
    std::signal(SIGABRT, end_on_abort);
}

void end_quiet_start() {
    std::signal(SIGABRT, SIG_DFL);
    restore_output(start_output);
}

// Only an executable's pre-initialisers run before its libraries' constructors.
__attribute__((section(".preinit_array"),
               used)) void (*const quiet_start_first)(int, char**, char**) = quiet_start;

// An X error is the server refusing one request, most often on a window already gone. It
// is never printed (Xlib's own handler would print it and end the program with 1).
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// True when Xlib gives up on the connection because memory ran out: libxcb closed it for
// want of memory, or, with the connection itself still sound, Xlib's own allocation
// failed, which it reports with ENOMEM. On a connection that broke, errno is whatever an
// earlier call left there, and says nothing.
bool out_of_memory_in(Display* display) {
    const int broken = xcb_connection_has_error(XGetXCBConnection(display));
    return broken == XCB_CONN_CLOSED_MEM_INSUFFICIENT || (broken == 0 && errno == ENOMEM);
}

// Xlib calls this when the connection can no longer be used. A display lost before the
// window opened (SDL waits for it to be mapped, and a program opens its window before it
// reads input) means the kit could not start; after that, and while the session ends, the
// game ends silently, as when its window is closed.
int display_lost(Display* display) {
    if (out_of_memory_in(display) || (!input_started && !ending)) {
        _exit(1);
    }
    _exit(0);
}

// Xlib's handlers are the process's own, so they can be set before any connection exists:
// SDL then finds them and passes on to them what it does not handle itself.
void handle_x_errors() {
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(display_lost);
}

// SDL matches driver names in any case; both of these open an X connection.
bool talks_x(const char* driver) {
    return strcasecmp(driver, "x11") == 0 || strcasecmp(driver, "dga") == 0;
}

// How long a display may take to answer the set-up: a dead or stopped server is told from
// a slow one within this time; a slow one then starts however long SDL's start-up takes.
constexpr int answer_seconds = 5;

// The check's connection, kept until the first window is open where the kit asks the
// server where that window goes (see monitors.cpp): a connection of its own would cost a
// set-up and a dozen round trips more, each a reply's delay over a remote link.
display_check::connection check;
// What the check learnt of the server, kept after its connection closes: the chosen
// screen's root window, the extensions' opcodes (0 where absent, -1 where not known) and
// the icon's atom (0 where not known).
struct {
    unsigned long root = 0;
    int randr = -1, xinerama = -1, input = -1;
    unsigned long icon_atom = 0;
} learnt;

// The window's place and factor depend on the monitors where GDK_SCALE asks for more than
// 1, where the desktop may (GDK_SCALE unset), or where the kit places the window itself.
bool needs_monitors() {
    return asked_scale(std::getenv("GDK_SCALE")) > 1 || !desktop_scale::gdk_scale_set() ||
           sdl_stack::places_new_windows();
}

// What the kit asks later, asked with the check's set-up: the monitors' extensions, the
// input extension SDL2 selects and the shared memory SDL2 may be refused (see
// sdl_stack.cpp), the icon's atom, and the atoms of the desktop's settings where the
// desktop decides the factor. Asking costs no round trip of its own, only a few bytes more
// in the one the set-up makes.
display_check::questions questions_for_the_server() {
    const bool monitors = needs_monitors();
    display_check::questions q;
    q.extensions = {monitors ? "RANDR" : "", monitors ? "XINERAMA" : "",
                    sdl_stack::running() == sdl_stack::kind::compat_over_sdl2 ? "XInputExtension"
                                                                              : "",
                    sdl_stack::asks_for_shared_memory_opcode() ? "MIT-SHM" : ""};
    q.atoms = {"_NET_WM_ICON"};
    if (!desktop_scale::gdk_scale_set()) {
        for (const std::string& name :
             desktop_scale::atom_names(display_check::parse(std::getenv("DISPLAY")).screen)) {
            q.atoms.push_back(name);
        }
    }
    return q;
}

// A display that accepts and does not answer in time would hold SDL's start for ever. One
// that answers says what its screen's pixels are, and SDL is told which visual to draw on
// where the screen's own would not show exact colours; with none that would, the kit
// cannot start. The check also reads the user's credentials file, once, within the same
// time, for SDL's connections as well: a FIFO would otherwise hold each of them for ever.
void check_display() {
    display_check::run(std::getenv("DISPLAY"), answer_seconds, check, questions_for_the_server());
    if (check.result == display_check::verdict::silent) {
        _exit(1);
    }
    if (check.usable) {
        learnt.randr = check.opcodes[0];
        learnt.xinerama = check.opcodes[1];
        learnt.input = check.opcodes[2];
        sdl_stack::learnt_shared_memory_opcode(check.opcodes[3]);
        learnt.icon_atom = check.atoms[0];
        if (check.atoms.size() == 4) {
            desktop_scale::learn(check.atoms[1], check.atoms[2], check.atoms[3]);
        }
    }
    display_check::screen_pixels screen;
    if (display_check::read_screen(check.answer, check.screen, screen)) {
        learnt.root = screen.root;
        if (!sdl_stack::choose_visual(screen)) {
            _exit(1);
        }
    }
}

bool start_sdl() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) != 0) {
        return false;
    }
    // SDL_ttf starts with SDL, as the kit's platform has it, though the built-in face
    // needs no font file: a broken FreeType shows now, at start-up.
    return TTF_Init() == 0;
}

// SDL 1.2 runs its timer service as a thread that wakes every millisecond, for as long as
// the service runs, whether or not a timer is set. Nothing here ever sets one, so once the
// service is known to start it is stopped again: an idle game then sleeps until the window
// system has something to say.
void stop_timer_service() {
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

// Before the first video mode is set, SDL reports the desktop's own size.
void read_screen_size() {
    if (const SDL_VideoInfo* video = SDL_GetVideoInfo()) {
        screen_w = video->current_w > 0 ? video->current_w : 0;
        screen_h = video->current_h > 0 ? video->current_h : 0;
    }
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

void name_the_window() {
    const std::string title = program_name();
    SDL_WM_SetCaption(title.c_str(), title.c_str());
}

// What the kit asks of SDL's video once it runs: characters for key presses, the window's
// title, and every event it converts, the window system's own among them, so that the kit
// sees its window destroyed by another client.
void set_up_video() {
    SDL_EnableUNICODE(1);
    name_the_window();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SetEventFilter(sdl_event_filter);
}

// SDL2 and SDL3, finding no window manager, give their window the focus with revert-to
// None. Were the window destroyed so, the focus would go to None and stay there: no key
// would reach any program until someone set it again, and a client that may not set the
// focus, as one forwarded untrusted over ssh, would never have a key. Before SDL destroys
// the window, a focus held so goes back to the window under the pointer (PointerRoot, the
// server's own default, where classic SDL 1.2 leaves it). A window manager gives the focus
// elsewhere itself once the window goes.
// The focus to the window under the pointer, sent at once: the shutdown may run out of
// time before SDL's own requests go.
void focus_under_the_pointer() {
    XSetInputFocus(x_display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(x_display);
}

void give_back_the_focus() {
    if (x_display == nullptr) {
        return;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x_display, &focus, &revert);
    if (revert == RevertToNone && focus != None &&
        (focus == own_windows[0] || focus == own_windows[1])) {
        focus_under_the_pointer();
    }
}

} // namespace

session_guard::session_guard() {
    std::set_new_handler(out_of_memory);
    handle_quit_signals();
    handle_x_errors();
    const char* driver = sdl_stack::prefer_settings();
    if (driver == nullptr) {
        _exit(1);
    }
    if (talks_x(driver)) {
        check_display();
    }
    if (!start_sdl()) {
        _exit(1);
    }
    end_quiet_start();
    prepare_quiet_layers();
    // SDL's own connection is up now, so the server still has a client when the check's
    // connection closes.
    if (!needs_monitors()) {
        check.close();
    }
    stop_timer_service();
    read_screen_size();
    set_up_video();
}

// While SDL stops it lets go of every key and button it still holds as pressed, and
// sdl12-compat passes the events that makes to the kit's filter: the filter goes first, so
// that SDL calls back into no part of the kit once the session ends. The SDL2 event
// watches of sdl_stack.cpp live only while a video mode is set, and are gone by now.
session_guard::~session_guard() {
    bound_the_shutdown();
    // The game has ended: whatever the layers meet on the way out ends it with 0.
    const quiet_layers quiet(0);
    give_back_the_focus();
    SDL_SetEventFilter(nullptr);
    TTF_Quit();
    SDL_Quit();
}

// The check's connection, above, is made before the parts and closed after them.
kit_parts the_kit;

namespace session {

bool restart_video() {
    desktop_scale::forget();
    x_display = nullptr;
    x_fd = -1;
    own_windows[0] = own_windows[1] = None;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    set_up_video();
    return true;
}

void attach_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11) {
        x_display = info.info.x11.display;
        x_fd = ConnectionNumber(x_display);
        own_windows[0] = info.info.x11.window;
        own_windows[1] = info.info.x11.wmwindow;
        sdl_stack::after_window_opened(x_display, own_windows[0], learnt.input);
        desktop_scale::watch(x_display);
    }
    // Once a window shows, the server sees only SDL's connections from the game.
    check.close();
}

display_check::connection* check_connection() {
    return check.usable ? &check : nullptr;
}

unsigned long check_root_window() {
    return learnt.root;
}

int randr_opcode() {
    return learnt.randr;
}

int xinerama_opcode() {
    return learnt.xinerama;
}

int input_opcode() {
    return learnt.input;
}

unsigned long icon_atom() {
    return learnt.icon_atom;
}

layout_sources layout_sources_now() {
    layout_sources from;
    char driver[16];
    from.on_x =
        SDL_VideoDriverName(driver, sizeof driver) != nullptr && std::strcmp(driver, "x11") == 0;
    from.check = check_connection();
    from.root = check_root_window();
    from.randr = randr_opcode();
    from.xinerama = xinerama_opcode();
    from.screen_width = screen_width();
    from.screen_height = screen_height();
    return from;
}

int screen_width() {
    return screen_w;
}

int screen_height() {
    return screen_h;
}

bool x_events_queued() {
    return x_display != nullptr && XEventsQueued(x_display, QueuedAlready) > 0;
}

void read_sent_events() {
    if (x_display != nullptr) {
        XEventsQueued(x_display, QueuedAfterReading);
    }
}

bool own_window_destroyed(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr ||
        e.syswm.msg->event.xevent.type != DestroyNotify) {
        return false;
    }
    const Window gone = e.syswm.msg->event.xevent.xdestroywindow.window;
    return gone != None && (gone == own_windows[0] || gone == own_windows[1]);
}

// SDL2 and SDL3, finding no window manager, give a new window the focus with revert-to
// None, and a window that another client reparents is unmapped on the way: the focus then
// goes to None, where no key reaches any window, and stays there with no manager to move
// it. Where it went there, it goes to the window under the pointer again (PointerRoot, the
// server's own default), as on classic SDL 1.2, which sets no focus. The news looked for
// is the unmapping: SDL2 takes the reparenting and the mapping after it in with it, and
// passes neither on. A window manager that reparents does so before the window is mapped,
// and one that unmaps a window it manages gives the focus to another itself.
void after_own_window_unmapped(const SDL_Event& e) {
    if (x_display == nullptr || e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr ||
        e.syswm.msg->event.xevent.type != UnmapNotify) {
        return;
    }
    const Window gone = e.syswm.msg->event.xevent.xunmap.window;
    if (gone == None || (gone != own_windows[0] && gone != own_windows[1])) {
        return;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x_display, &focus, &revert);
    if (focus == None) {
        focus_under_the_pointer();
    }
}

int display_fd() {
    return x_fd;
}

reading_input::reading_input() {
    input_started = true;
    reading = 1;
}

reading_input::~reading_input() {
    reading = 0;
}

int quit_signal_fd() {
    return signal_pipe[0];
}

// A signal that arrives after `reading` is cleared ends the process in the handler; one
// that came before is in the pipe, and taken here.
inside_libraries::inside_libraries() {
    reading = 0;
    signalled_ = take_quit_signal();
}

inside_libraries::~inside_libraries() {
    reading = 1;
}

bool take_quit_signal() {
    char drained[16];
    return signal_pipe[0] >= 0 && ::read(signal_pipe[0], drained, sizeof drained) > 0;
}

} // namespace session
} // namespace genv
