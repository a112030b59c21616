// The end-to-end driver: a private Xvfb, one X connection that sends input through XTEST
// and reads the window's pixels with XGetImage, and the real game as a child process.
// Used by the end-to-end tests, the screenshot tool and the input measurements.
#pragma once

#include "board.hpp"
#include "free_display.hpp"
#include "picture_check.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How an Xvfb runs: its screen, the cookie file it demands credentials from (none: it
// accepts every local client), where its messages go, whether it resets itself when its
// last client leaves, as a server does by default, and further options passed on to it, to
// add screens or leave out extensions.
struct xvfb_options {
    int width = 1024, height = 768, depth = 24;
    std::string auth_file;
    std::string log_file; // with -audit 4: each connection accepted or rejected is logged
    bool resets = false;
    std::vector<std::string> extra;
    // Where set, an Xnest shows its screen as a window on this display, in place of an Xvfb.
    std::string nested_in;
};

// An Xvfb (or an Xnest) on a display number of its own choosing, stopped on destruction.
class xvfb {
  public:
    xvfb(int width = 1024, int height = 768, int depth = 24,
         const std::vector<std::string>& extra = {});
    explicit xvfb(const xvfb_options& options);
    ~xvfb();
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The one client connection of a test session. Keeping it open matters: when an XTEST
// client disconnects, the server moves the pointer back to the screen's centre.
class xclient {
  public:
    explicit xclient(const std::string& display);
    ~xclient();
    xclient(const xclient&) = delete;
    xclient& operator=(const xclient&) = delete;

    // The mapped top-level window of this size, or 0 when none appears before the deadline.
    // Under a window manager, that is a window of its client list (_NET_CLIENT_LIST), inside
    // the frame the manager made for it.
    Window wait_window(int width, int height, milliseconds deadline = milliseconds(5000));
    bool window_gone(Window w);
    // What a window manager reads to name the window: WM_NAME, _NET_WM_NAME (UTF-8) and
    // WM_CLASS with its two strings joined by a '/'.
    struct names {
        std::string wm_name, net_wm_name, wm_class;
    };
    names window_names(Window w);
    // The pictures of _NET_WM_ICON in their order, each 0xAARRGGBB row by row; empty
    // when the window has no such property.
    struct icon {
        unsigned width, height;
        std::vector<std::uint32_t> argb;
        bool operator==(const icon& o) const {
            return width == o.width && height == o.height && argb == o.argb;
        }
    };
    std::vector<icon> window_icon(Window w);
    // Sets the screen's monitors as `xrandr --setmonitor` does: the first takes over the
    // screen's one output, so that the server's own monitor of the whole screen goes,
    // and the others show no output of their own.
    struct area {
        int x, y, width, height;
    };
    void set_monitors(const std::vector<area>& monitors);
    // The window's rectangle on the screen: its top-left corner in the root window's
    // coordinates, inside any frame a window manager gave it, and its size.
    area placement(Window w);
    // True when the window's normal hints leave its position to a window manager: they
    // name neither a position the user chose (USPosition) nor one the program chose
    // (PPosition).
    bool position_left_to_manager(Window w);
    // Maps a window filled with `colour` over a rectangle of the screen, on top of all
    // others, as another program's window or a menu covers the game: override-redirect,
    // so that no window manager moves or decorates it. Taking it away again is
    // XUnmapWindow or XDestroyWindow.
    Window cover(const area& where, rgb colour);
    // Asks the window manager to iconify the window, as a title bar's button does
    // (WM_CHANGE_STATE through XIconifyWindow).
    void iconify(Window w);
    // Asks the window manager to bring the window back and give it the focus, as a task
    // bar does (_NET_ACTIVE_WINDOW, sent as from a pager).
    void activate(Window w);
    picture grab(Window w);
    // Waits until the window shows `want` exactly; on failure writes both pictures as PNG
    // (named after `tag`) and says where they differ first.
    ::testing::AssertionResult wait_for(Window w, const picture& want, const std::string& tag,
                                        milliseconds deadline = milliseconds(5000));

    // Input in window coordinates, sent through XTEST and flushed.
    void move(Window w, int x, int y);
    void move_root(int x, int y);
    void button(int b, bool down);
    void click(Window w, int x, int y, int b = 1);
    void key(unsigned long keysym, bool down);
    void tap(unsigned long keysym);
    // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
    void close(Window w);
    // Events this client makes up and sends (XSendEvent, which the server marks as sent) to
    // the window and to each window inside it, so that they reach whichever one selected
    // them: a ConfigureNotify telling a size, a key of the keysym, and a button at (x, y)
    // of the window.
    void made_up_configure(Window w, int width, int height);
    void made_up_key(Window w, unsigned long keysym, bool down);
    void made_up_button(Window w, int x, int y, int b, bool down);
    // Returns once the server has handled everything sent on this connection and has sent
    // other clients, the game among them, the events that made.
    void sync();
    Display* display() const { return dpy_; }

  private:
    void send_made_up(Window w, XEvent e, long mask);
    Display* dpy_;
};

// Path of the game binary under test.
std::string gomoku_binary();

// What a child process runs and what it starts with: its program and arguments, its
// display, and the hostile conditions a parent can hand down. SDL_VIDEODRIVER is never
// passed on, and GDK_SCALE only when set here.
struct launch {
    std::string program = gomoku_binary();
    std::vector<std::string> args;
    std::optional<std::string> display; // DISPLAY; without one the child has none at all
    std::vector<int> closed;            // descriptors closed before the program starts
    bool block_alarm = false;
    bool ignore_alarm = false;
    bool ignore_interrupt = false; // SIGINT ignored, as for `game &` in a script
    long address_space_kib = 0;    // a limit on the address space, as ulimit -v sets it
    long file_size_kib = 0;        // a limit on any file it writes, as ulimit -f sets it
    std::string gdk_scale;
    std::vector<std::string> env; // further NAME=value settings, SDL_VIDEODRIVER included
};

// The game on `display`, started as a person would start it.
launch game_on(const std::string& display);

// Whether anything waits unread on a child process's descriptors, where the kernel tells.
enum class child_process_unread { nothing, something, unknown };

// The game, or another program of the kit, as a child process with its standard output
// and error captured (those that are not closed).
class child_process {
  public:
    explicit child_process(const launch& what);
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // The exit status, or -1 when the game did not end before the deadline (it is then
    // killed), or -2 when it ended by a signal.
    int wait_exit(milliseconds deadline = milliseconds(5000));
    // Waits for the game to end by itself, without killing it; true when it has.
    bool ended_within(milliseconds deadline);
    // Everything the game wrote to standard output and standard error.
    std::string output();
    // True when the game's main thread sleeps waiting for input, in the kit's own poll on
    // the X connection and the signal pipe, and nothing waits unread on either: every
    // event the server has sent has been read and its frame presented. A caller that sent
    // input syncs its own connection first (xclient::sync), so that the server has handled
    // it and sent the game what it made of it. Over a delay_proxy, what the proxy still
    // holds back is not seen. Where the kernel does not show what waits unread, the
    // sleeping alone counts.
    bool idle() const;
    // Waits until the game is idle; false when it ended or the deadline passed first.
    bool wait_idle(milliseconds deadline = milliseconds(5000)) const;
    // Waits until the game sleeps, wherever it waits, inside the kit or inside a library,
    // and stays asleep while it is looked at. False when it ended or the deadline passed.
    bool wait_asleep(milliseconds deadline = milliseconds(5000)) const;
    // True when the running game has SDL2 mapped: its SDL 1.2 is sdl12-compat.
    bool over_sdl2() const;
    // True when the running game has a library whose path holds `name` mapped.
    bool maps(const std::string& name) const;
    // The number of threads the running game has.
    int threads() const;
    pid_t pid() const { return pid_; }

  private:
    // The main thread as /proc shows it: ended, asleep in the kit's poll, and how often it
    // has given up the processor so far (a thread that woke and slept again counts more).
    struct wait_seen {
        bool ended = false, in_kit_poll = false;
        long switches = 0;
    };
    wait_seen main_thread_wait() const;
    // Whether input waits unread on the game's X connections, or in its signal pipe.
    using unread = child_process_unread;
    unread unread_on_x_connections() const;
    unread unread_in_signal_pipe() const;
    // What one look shows: the game ended, busy, idle, or asleep in the kit's poll where
    // the kernel does not show whether anything waits unread.
    enum class look { ended, busy, idle, asleep };
    look look_at() const;
    void drain();
    pid_t pid_ = -1;
    int out_ = -1;
    std::string captured_;
    bool exited_ = false;
    int status_ = 0;
};

// What a proxy's server has sent its clients so far: replies, the X input extension's
// generic events, and the round trips they ended.
struct proxy_counts {
    static constexpr int most_connections = 16;
    // Round trips: answers (the set-up's, replies) the server sent while no earlier
    // answer to the same connection was still on its way, so each one a client had waited
    // for. Counted in all and for each of the first connections in the order they were made;
    // a connection the client closed is marked so.
    std::atomic<long> replies{0}, generic_events{0}, round_trips{0}, connections{0};
    // Connections stalled in the middle of an event (see delay_proxy::stall_mid_event).
    std::atomic<long> stalled{0};
    std::atomic<long> round_trips_of[most_connections]{};
    std::atomic<bool> closed[most_connections]{};
    proxy_counts() = default;
    proxy_counts(const proxy_counts& o)
        : replies(o.replies.load()), generic_events(o.generic_events.load()),
          round_trips(o.round_trips.load()), connections(o.connections.load()),
          stalled(o.stalled.load()) {
        for (int i = 0; i < most_connections; ++i) {
            round_trips_of[i] = o.round_trips_of[i].load();
            closed[i] = o.closed[i].load();
        }
    }
};

// A TCP proxy on 127.0.0.1 in front of an X server's local socket that holds back
// everything the server sends by a fixed delay, as a slow or distant link does. The
// display to give a client is display(); it serves any number of connections, and counts
// what the server sends them. With `cut_at_request`, the first request of that major
// opcode from any client cuts every connection, as a link that breaks at that moment. The
// answer to the first connection's set-up is held back by `first_set_up_delay` instead,
// where that is longer, as by a server that is slow to take a new client. With
// `refused_extension`, an extension's major opcode, the server answers every request of
// that extension but its version query with BadRequest, as a server answers MIT-SHM's
// requests from a client it does not take for local.
class delay_proxy {
  public:
    delay_proxy(const std::string& server_display, milliseconds delay, int cut_at_request = 0,
                milliseconds first_set_up_delay = milliseconds(0), int refused_extension = 0);
    ~delay_proxy();
    delay_proxy(const delay_proxy&) = delete;
    delay_proxy& operator=(const delay_proxy&) = delete;
    const std::string& display() const { return display_; }
    proxy_counts counts() const;
    // From now on every open connection gets the first 32 bytes of an event whose length
    // promises 4,000 more, and then nothing more from the server: a link that stops in
    // the middle of an event. The clients' requests still reach the server. Each later
    // call sends the stalled connections 100 more of the event's bytes, never all. With
    // `at_request`, a major opcode, this happens once a client next sends such a request,
    // before the server's answer to it: that client then waits for the answer for ever.
    void stall_mid_event(int at_request = 0);

  private:
    int stall_ = -1;
    pid_t pid_ = -1;
    std::string display_;
    proxy_counts* counts_ = nullptr;
};

// A stand-in for an X server that accepts connections on a display number of its own and
// answers each connection set-up with the given bytes, a byte every `pace` when that is
// not zero, and then says nothing more: the broken and stalled servers a client can meet.
// With `first_only`, only the first connection is answered, as by a server that stalls
// after one client. At `own_path` it listens on a socket file in a directory of its own,
// outside /tmp/.X11-unix, and has no display number.
class fake_x_server {
  public:
    enum where { tcp, abstract_socket, socket_file, own_path };
    fake_x_server(where at, const std::string& answer, milliseconds pace = milliseconds(0),
                  bool first_only = false);
    ~fake_x_server();
    fake_x_server(const fake_x_server&) = delete;
    fake_x_server& operator=(const fake_x_server&) = delete;
    // ":N" on the local sockets, "127.0.0.1:N" on TCP, the socket file's path at `own_path`.
    const std::string& display() const { return display_; }
    int number() const { return number_; }

  private:
    pid_t pid_ = -1;
    int number_ = 0;
    std::string display_, file_, directory_;
    std::unique_ptr<free_display> held_;
};

// Directory for failure pictures.
std::string artefact_dir();

// A desktop's own scale as its settings daemons publish it: xsettingsd, an XSETTINGS
// manager, publishing `settings` (the lines of its file) on screen 0 of the display. It
// reads its file again on SIGHUP.
class settings_manager {
  public:
    settings_manager(xclient& on, const std::string& display, const std::string& settings);
    ~settings_manager();
    settings_manager(const settings_manager&) = delete;
    settings_manager& operator=(const settings_manager&) = delete;
    // True once the manager owns the settings selection and has published its property.
    bool ready() const { return ready_; }
    // Publishes other settings; true once the property holds them (its serial moved on).
    bool change(const std::string& settings);
    // Ends the manager; true once the selection has no owner.
    bool stop();
    // True where xsettingsd and xrdb, which set_resources runs, are installed.
    static bool available();
    // The manager's process, -1 once it has stopped.
    pid_t pid() const { return process_ ? process_->pid() : -1; }

  private:
    xclient& on_;
    std::string file_;
    std::unique_ptr<child_process> process_;
    bool ready_ = false;
};

// The settings property's serial on screen 0 as its manager last set it, where one is.
std::optional<unsigned long> settings_serial(xclient& on);

// Sets the screen's resources to `text` with xrdb, as a desktop's session does, or removes
// them all for an empty text; true when xrdb succeeded.
bool set_resources(const std::string& display, const std::string& text);
