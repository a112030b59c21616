// The end-to-end driver: a private Xvfb, one X connection that sends input through XTEST
// and reads the window's pixels with XGetImage, and the real game as a child process.
// Used by the end-to-end tests, the screenshot tool and the input measurements.
#pragma once

#include "board.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An Xvfb on a display number of its own choosing, stopped on destruction. `options` are
// passed on to it, to add screens or leave out extensions.
class xvfb {
  public:
    xvfb(int width = 1024, int height = 768, int depth = 24,
         const std::vector<std::string>& options = {});
    ~xvfb();
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;
    const std::string& display() const { return display_; }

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
    void sync();
    Display* display() const { return dpy_; }

  private:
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
    long address_space_kib = 0; // a limit on the address space, as ulimit -v sets it
    std::string gdk_scale;
};

// The game on `display`, started as a person would start it.
launch game_on(const std::string& display);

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
    // True when the game's main thread sleeps waiting for input: every event the server
    // has delivered has been read and its frame presented.
    bool idle();
    bool wait_idle(milliseconds deadline = milliseconds(5000));
    pid_t pid() const { return pid_; }

  private:
    void drain();
    pid_t pid_ = -1;
    int out_ = -1;
    std::string captured_;
    bool exited_ = false;
    int status_ = 0;
};

// A TCP proxy on 127.0.0.1 in front of an X server's local socket that holds back
// everything the server sends by a fixed delay, as a slow or distant link does. The
// display to give a client is display(); it serves any number of connections.
class delay_proxy {
  public:
    delay_proxy(const std::string& server_display, milliseconds delay);
    ~delay_proxy();
    delay_proxy(const delay_proxy&) = delete;
    delay_proxy& operator=(const delay_proxy&) = delete;
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Directory for failure pictures.
std::string artefact_dir();
