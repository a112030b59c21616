// The kit's session with the window system, started before main and ended after it, and
// what the input and output streams share with it. Internal to the kit: grinput.cpp and
// groutput.cpp use it; programs use graphics.hpp.
#pragma once

#include "display_check.hpp"
#include "monitors.hpp"

#include <SDL.h>

namespace genv {

// Keeps the libraries' own chatter (Xlib, SDL, fontconfig) off the console while they
// start or open a window: the program writes nothing to standard output or error. An abort
// meanwhile ends the game with status 1: libX11 asserts that each allocation for its queue
// of requests succeeded, so out of memory it aborts where another library would fail.
class silence {
  public:
    silence();
    ~silence();
    silence(const silence&) = delete;
    silence& operator=(const silence&) = delete;

  private:
    int saved_[2];
    void (*abort_handler_)(int);
};

// While one of these lives, the game runs code of the layers beneath the kit on what the
// server sent (SDL opening a window, reading events, presenting a frame, closing): what
// they print goes to /dev/null, and where they give up on it, an abort (libX11 on an event
// numbered ahead of every request) or a crash (SDL2 or libXi on an event of made-up
// contents), the game ends there and then with `status`, silently. Built with
// AddressSanitizer, whose reports must be seen, it changes nothing. The kit's own faults
// elsewhere still end the game as before.
class quiet_layers {
  public:
    explicit quiet_layers(int status = 1);
    ~quiet_layers();
    quiet_layers(const quiet_layers&) = delete;
    quiet_layers& operator=(const quiet_layers&) = delete;
};

namespace session {

// The descriptor of the X connection SDL opened for the window; -1 before a window is
// open and on another video driver.
int display_fd();
// Takes the connection from SDL once a window is open. Asked earlier, sdl12-compat would
// make and destroy a hidden window of its own just to answer.
void attach_window();
// Closes the window, if one is open, by stopping SDL's video and starting it again; false
// when it does not start again. The next window is then made anew.
bool restart_video();
// True when the X connection holds events already read from the server, which a wait on
// its descriptor would not see.
bool x_events_queued();
// Reads every event the server has sent so far into the X connection's queue, where a flood
// of them is merged. Before SDL presents a frame and waits for the server to confirm it:
// what comes before that confirmation would otherwise be read while it waits, into
// libxcb's own queue, one allocation for each event, however many the server had waiting.
void read_sent_events();
// True for the window system's news that the game's own window was destroyed, by another
// client: the window is closed then.
bool own_window_destroyed(const SDL_Event& e);
// On the window system's news that the game's window was unmapped, as when another client
// takes it into a window of its own: where the keyboard's focus went nowhere, it is given
// back to the window under the pointer, so that keys, Escape among them, still reach the
// game.
void after_own_window_unmapped(const SDL_Event& e);

// The display check's connection, open and answering, until the first window opens where
// the kit will ask where it goes; null otherwise. The chosen screen's root window and the
// opcodes of RandR, Xinerama and the X input extension, as the check learnt them: 0 where
// the server lacks the extension, -1 where not known; the atom _NET_WM_ICON, 0 where not
// known.
display_check::connection* check_connection();
unsigned long check_root_window();
int randr_opcode();
int xinerama_opcode();
int input_opcode();
unsigned long icon_atom();
// What the monitors are read with (see monitors.hpp), as the session knows them now.
layout_sources layout_sources_now();

// The size of the screen when the session started, 0 x 0 where the driver does not say.
int screen_width();
int screen_height();

// While one of these lives the input stream is reading: SIGINT and SIGTERM then end the
// game between two events, as closing its window does (except inside the libraries, see
// inside_libraries); they are noted on the descriptor
// below, which is readable while one is pending. At any other time, from the start of the
// process on, they end it at once with status 0.
class reading_input {
  public:
    reading_input();
    ~reading_input();
    reading_input(const reading_input&) = delete;
    reading_input& operator=(const reading_input&) = delete;
};
int quit_signal_fd();
// True, once, when SIGINT or SIGTERM has arrived since the last call.
bool take_quit_signal();

// While one of these lives, the input stream that reads is inside SDL or Xlib, which can
// wait for ever for bytes a broken link never sends (the rest of an event, a reply): a
// quit signal then ends the game at once with status 0, as outside the stream. `signalled`
// says whether one came just before, and was taken: the stream then does not go in.
class inside_libraries {
  public:
    inside_libraries();
    ~inside_libraries();
    inside_libraries(const inside_libraries&) = delete;
    inside_libraries& operator=(const inside_libraries&) = delete;
    bool signalled() const { return signalled_; }

  private:
    bool signalled_;
};

} // namespace session

// SDL's event filter, set as the session starts: the input stream keeps each event SDL
// converts from the window system before SDL's own bounded queue sees it. It is never
// reached from a signal: the kit's own handler for SIGINT and SIGTERM is in place before
// SDL starts, so SDL leaves them alone.
int sdl_event_filter(const SDL_Event* e);

} // namespace genv
