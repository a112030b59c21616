// The kit's session with the window system, started before main and ended after it, and
// what the input and output streams share with it. Internal to the kit: grinput.cpp and
// groutput.cpp use it; programs use graphics.hpp.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

namespace genv {

// Keeps the libraries' own chatter (Xlib, SDL, fontconfig) off the console while they
// start or open a window: the program writes nothing to standard output or error.
class silence {
  public:
    silence();
    ~silence();
    silence(const silence&) = delete;
    silence& operator=(const silence&) = delete;

  private:
    int saved_[2];
};

namespace session {

// The X connection SDL opened and its descriptor; nullptr and -1 on another video driver.
Display* display();
int display_fd();

// The size of the screen when the session started, 0 x 0 where the driver does not say.
int screen_width();
int screen_height();

// SIGINT and SIGTERM are blocked in every thread for the whole run and read from this
// descriptor, which is readable while one of them is pending.
int quit_signal_fd();
// True, once, when SIGINT or SIGTERM has arrived since the last call.
bool take_quit_signal();

} // namespace session

// SDL's event filter, set as the session starts: the input stream keeps each event SDL
// converts from the window system before SDL's own bounded queue sees it. It is never
// reached from a signal: SIGINT and SIGTERM stay blocked, so SDL's handler never runs.
int keep_filtered_event(const SDL_Event* e);

} // namespace genv
