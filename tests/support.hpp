// Shared test helpers: pixels read back from SDL's video surface, reference pictures to
// compare them with, and input scripted through SDL_PushEvent.
#pragma once

#include "graphics.hpp"
#include "picture_check.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The presented frame, as SDL's video surface holds it.
picture screen();
rgb screen_at(int x, int y);
// Columns and rows of inked (non-background) pixels inside a region of the screen.
struct extent {
    int x0, y0, x1, y1;
    bool empty() const { return x0 > x1; }
};
extent ink(int x0, int y0, int x1, int y1, rgb background);

// Scripted input, queued in SDL's own queue (which holds 128 events).
void push_motion(int x, int y);
void push_press(int button, int x, int y);
void push_release(int button, int x, int y);
void push_click(int x, int y); // left press and release
void push_key(SDLKey sym, Uint16 unicode, bool down);
void push_key_press(SDLKey sym, Uint16 unicode); // press and release
void push_quit();
void push(const SDL_Event& e);

// Opens the kit's window (dummy driver) or fails the test.
void open_window(int w = 600, int h = 700);
