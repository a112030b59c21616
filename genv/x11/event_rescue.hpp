// Input that Xlib's queue drops while a video mode is set, kept and put back: classic SDL
// 1.2 discards every queued event while it sets up the window's shared memory. Internal to
// the kit: sdl_stack.cpp keeps one of these across classic SDL's SDL_SetVideoMode.
#pragma once

// Xlib's own name for a connection, declared as Xlib declares it, so that this header
// brings in none of Xlib's macros.
typedef struct _XDisplay Display;

namespace genv::event_rescue {

// From its making until put_back, every event of the window system's input that Xlib
// converts for `display` is kept: keys, buttons, pointer movements, and the crossings,
// focus changes and keymap notices that say where the pointer and the keyboard are, each
// of which the window hears once only. The converter already in Xlib's table for the type
// takes each first. Nobody but a discard of the whole queue takes such an event out of the
// queue meanwhile: SDL waits for its window's structure events only.
class keeper {
  public:
    explicit keeper(Display* display);
    // Gives Xlib's table back its converters, if put_back has not.
    ~keeper();
    keeper(const keeper&) = delete;
    keeper& operator=(const keeper&) = delete;

    // Gives Xlib's table back its converters and puts each kept event that is no longer
    // queued back at the front of the queue, in the order the server sent them: they came
    // before every kept event still queued. Returns how many were put back.
    int put_back();

  private:
    void restore();
    Display* display_;
    bool keeping_ = false;
};

} // namespace genv::event_rescue
