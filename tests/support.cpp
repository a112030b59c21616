// Shared test helpers: SDL's video surface read back as a picture, reference pictures,
// and input scripted through SDL_PushEvent.
#include "support.hpp"

#include <algorithm>
#include <ostream>

// Needs an open window with a 32-bit surface, since it reads four bytes per pixel. Pitch is in
// bytes, so the offset is added before the cast to Uint32. Coordinates are not checked and must
// lie inside the surface.
rgb screen_at(int x, int y) {
    SDL_Surface* s = SDL_GetVideoSurface();
    const Uint32 p = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                      y * s->pitch + x * 4);
    Uint8 r, g, b;
    // Decoding through the surface's own format keeps the result independent of its channel order.
    SDL_GetRGB(p, s->format, &r, &g, &b);
    return {r, g, b};
}

picture screen() {
    SDL_Surface* s = SDL_GetVideoSurface();
    picture p(s->w, s->h);
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            p.pixels[std::size_t(y) * s->w + x] = screen_at(x, y);
        }
    }
    return p;
}

extent ink(int x0, int y0, int x1, int y1, rgb background) {
    // Starts inside out, so the first inked pixel sets all four bounds. For columns 10 to 20, x0
    // starts at 21 and x1 at 9; one inked pixel at 12 makes both 12. With no ink, x0 stays above
    // x1, which is what empty() tests.
    extent e{x1 + 1, y1 + 1, x0 - 1, y0 - 1};
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (screen_at(x, y) != background) {
                e.x0 = std::min(e.x0, x);
                e.y0 = std::min(e.y0, y);
                e.x1 = std::max(e.x1, x);
                e.y1 = std::max(e.y1, y);
            }
        }
    }
    return e;
}

void push(const SDL_Event& e) {
    SDL_Event copy = e;
    // A failed assertion returns from this function only, so push_click would still queue its
    // release after a press that did not fit.
    ASSERT_EQ(SDL_PushEvent(&copy), 0) << "SDL's queue is full";
}

void push_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // Coordinates wrap to 16 bits: -1 arrives as 65535.
    e.motion.x = Uint16(x);
    e.motion.y = Uint16(y);
    push(e);
}

static void push_button(Uint8 type, int button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = Uint8(button);
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = Uint16(x);
    e.button.y = Uint16(y);
    push(e);
}

void push_press(int button, int x, int y) {
    push_button(SDL_MOUSEBUTTONDOWN, button, x, y);
}
void push_release(int button, int x, int y) {
    push_button(SDL_MOUSEBUTTONUP, button, x, y);
}

void push_click(int x, int y) {
    push_press(1, x, y);
    push_release(1, x, y);
}

void push_key(SDLKey sym, Uint16 unicode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    // SDL 1.2 translates characters for presses only, so a scripted release carries none either.
    e.key.keysym.unicode = down ? unicode : 0;
    push(e);
}

void push_key_press(SDLKey sym, Uint16 unicode) {
    push_key(sym, unicode, true);
    push_key(sym, unicode, false);
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
}

void open_window(int w, int h) {
    ASSERT_TRUE(genv::gout.open(unsigned(w), unsigned(h), false));
}
