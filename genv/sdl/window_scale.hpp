// The factor a window is presented at: chosen from GDK_SCALE and the room where the window
// appears as the output stream opens it, and read back by the input stream, which turns
// pointer positions into the frame's own and has the window presented again when the
// window system lost its picture. Internal to the kit.
#pragma once

namespace genv {

// The largest frame SDL 1.2 presents: it keeps pitches in 16 bits and rectangle positions
// in signed 16 bits.
constexpr unsigned max_window_width = 16383;
constexpr unsigned max_window_height = 32767;

// The factor GDK_SCALE asks for: a whole number from 2 to 8, written as its one digit.
// Anything else, unset included, asks for 1.
int asked_scale(const char* gdk_scale);

// The largest factor from `asked` down to 1 at which a width x height frame fits a room of
// room_width x room_height (0 for a side not known) and SDL's limits.
int scale_for(int asked, unsigned width, unsigned height, int room_width, int room_height);

// The factor of the window that is open, or being opened, each way: every pixel of a frame
// is a block of factor x factor pixels of the window; 1 while no window is open. The output
// stream (groutput.cpp) holds it and sets it before it asks SDL for the window, since input
// can arrive while SDL opens it.
int window_scale();

// Gives the open window the factor `asked` for (the desktop's new one), as far as the window
// then fits the monitor under the pointer: at another factor the window takes the new size
// (made anew where the stack needs it) and shows the frame last presented, and input is
// read at the new factor. False when no window could be had at all: the window is gone.
bool follow_scale(int asked);

// Sends the frame last presented to the window again, whole: the window system lost the
// window's picture (covered, minimised, moved off the screen or resized), and only some
// stacks keep a copy of their own to restore it from. Nothing happens with no window open.
void present_whole_window();

} // namespace genv
