// Cost of one event in a real X server: the board handles the event, the whole frame is
// redrawn and presented. The kit's path (draw into its own frame, present what changed)
// runs side by side with the same rectangles drawn by SDL_FillRect and presented whole
// with SDL_Flip. Needs DISPLAY (make bench runs it under `with_xvfb`). Under GDK_SCALE the
// kit presents every frame enlarged; the rectangles are then enlarged to match.
#include "board.hpp"
#include "gamespace.hpp"
#include "graphics.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace genv;

bool open_once() {
    static bool opened = gout.open(window_width, window_height, false);
    return opened;
}

GameSpace& board() {
    static GameSpace* game = new GameSpace(60, 0, 600, 600);
    return *game;
}

// The events of the two cases: pointer movements (most events change nothing), and
// a mark followed by a restart (each event changes a cell, the lines and the button).
event next_event(bool marking, long i) {
    if (!marking) {
        return event{0, 100 + int(i % 300), 100 + int(i % 200), 0, 0, ev_mouse};
    }
    if (i % 2 == 0) {
        return event{0,       cell_x(int(i / 2 % cells)), cell_y(int(i / 40 % cells)), btn_left, 0,
                     ev_mouse};
    }
    return event{0, restart_x, restart_y, btn_left, 0, ev_mouse};
}

void kit_event(benchmark::State& state) {
    if (!open_once()) {
        state.SkipWithError("no window");
        return;
    }
    const bool marking = state.range(0) != 0;
    long i = 0;
    for (auto _ : state) {
        board().handle(next_event(marking, i++));
        board().draw();
        gout << refresh;
    }
}
BENCHMARK(kit_event)->Arg(0)->Arg(1)->ArgName("marking")->Unit(benchmark::kMicrosecond);

// The same frame as rectangles for SDL_FillRect, read off the kit's own drawing: cells in
// their owners' colours, the two label panels and the button.
void fillrect_event(benchmark::State& state) {
    if (!open_once()) {
        state.SkipWithError("no window");
        return;
    }
    SDL_Surface* s = SDL_GetVideoSurface();
    const bool marking = state.range(0) != 0;
    const Uint32 white = SDL_MapRGB(s->format, 255, 255, 255);
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    const Uint32 red = SDL_MapRGB(s->format, 255, 0, 0);
    const int f = s->w / window_width;
    auto fill = [&](int x, int y, int w, int h, Uint32 colour) {
        SDL_Rect r{Sint16(x * f), Sint16(y * f), Uint16(w * f), Uint16(h * f)};
        SDL_FillRect(s, &r, colour);
    };
    long i = 0;
    for (auto _ : state) {
        const event ev = next_event(marking, i++);
        board().handle(ev);
        const bool pressed = marking && i % 2 == 0;
        for (int k = 0; k < cell_count; ++k) {
            const int c = k % cells, r = k / cells;
            fill(cell_left(c), cell_top(r), cell_size, cell_size, white);
            fill(cell_left(c) + 1, cell_top(r) + 1, cell_size - 2, cell_size - 2,
                 marking && k == int(i / 2 % cell_count) && !pressed ? red : black);
        }
        fill(241, 11, 123, 28, black);
        fill(241, 31, 123, 28, black);
        fill(540, 20, 60, 30, white);
        fill(541, 21, 58, 28, pressed ? red : black);
        SDL_Flip(s);
    }
}
BENCHMARK(fillrect_event)->Arg(0)->Arg(1)->ArgName("marking")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
