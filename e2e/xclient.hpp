// The end-to-end tests' X client: input sent through XTEST and as made-up events, the
// window's pixels read with XGetImage, and what a window manager reads and asks of a window.
#pragma once

#include "driver_common.hpp"
#include "picture_check.hpp"

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Directory for failure pictures.
std::string artefact_dir();
