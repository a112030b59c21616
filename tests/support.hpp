// Shared test helpers: pixels read back from SDL's video surface, reference pictures to
// compare them with, and input scripted through SDL_PushEvent.
#pragma once

#include "graphics.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const rgb& c);

constexpr rgb black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255};

// A picture of the window, either read back from the video surface or built by a test
// from rectangles and text as the frame is expected to look.
struct picture {
    int width = 0, height = 0;
    std::vector<rgb> pixels;

    picture() = default;
    picture(int w, int h, rgb fill = black);
    rgb at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    // Fills columns x0..x1 and rows y0..y1, both ends included.
    void fill(int x0, int y0, int x1, int y1, rgb c);
    // Inks the built-in font's glyphs with the first cell at column x and baseline y.
    void text(int x, int y, const std::string& s, rgb c);
};

// The presented frame, as SDL's video surface holds it.
picture screen();
rgb screen_at(int x, int y);
// Equal pictures, or the first differing pixel with both colours.
::testing::AssertionResult same_picture(const picture& got, const picture& want);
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
