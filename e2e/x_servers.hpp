// The X servers the end-to-end tests run the game on: a private Xvfb or Xnest, weston's
// Xwayland, and the broken stand-in servers the lifecycle tests meet. Part of the
// end-to-end driver.
#pragma once

#include "driver_common.hpp"
#include "free_display.hpp"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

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

// A Wayland desktop of its own: weston on its headless back end, drawing with its CPU
// renderer, with Xwayland as its X server, in a runtime directory of its own that is
// removed again, stopped on destruction. Weston picks Xwayland's display number itself and
// starts Xwayland when the first X client connects; that client's connection waits until
// Xwayland answers.
class weston_desktop {
  public:
    explicit weston_desktop(int width = 1280, int height = 1024);
    ~weston_desktop();
    weston_desktop(const weston_desktop&) = delete;
    weston_desktop& operator=(const weston_desktop&) = delete;
    // Xwayland's display, ":N".
    const std::string& display() const { return display_; }
    // Weston's process, the leader of a group of its own with Xwayland and its clients.
    pid_t pid() const { return pid_; }
    // The settings a Wayland client of this desktop starts with: XDG_RUNTIME_DIR and
    // WAYLAND_DISPLAY, as NAME=value.
    std::vector<std::string> wayland_environment() const;
    // What weston and its clients wrote so far.
    std::string log() const;
    // What is missing to run one: "weston", "Xwayland", or empty where both are installed.
    static std::string missing();

  private:
    void stop();
    pid_t pid_ = -1;
    std::string runtime_dir_, display_;
};
