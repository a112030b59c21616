// Cost of one event in a real X server: the board handles the event, the whole frame is
// redrawn and presented. The kit's path (draw into its own frame, present what changed)
// runs side by side with the same rectangles drawn by SDL_FillRect and presented whole
// with SDL_Flip. Needs DISPLAY (bench/run_present.sh starts an Xvfb).
#include "gamespace.hpp"
#include "graphics.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace genv;

bool open_once() {
    static bool opened = gout.open(600, 700, false);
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
        return event{0,       30 * int(i / 2 % 20) + 15, 75 + 30 * int(i / 40 % 20), btn_left, 0,
                     ev_mouse};
    }
    return event{0, 570, 35, btn_left, 0, ev_mouse};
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
    long i = 0;
    for (auto _ : state) {
        const event ev = next_event(marking, i++);
        board().handle(ev);
        const bool pressed = marking && i % 2 == 0;
        for (int k = 0; k < 400; ++k) {
            const int c = k % 20, r = k / 20;
            SDL_Rect frame{Sint16(30 * c), Sint16(60 + 30 * r), 30, 30};
            SDL_FillRect(s, &frame, white);
            SDL_Rect inside{Sint16(30 * c + 1), Sint16(61 + 30 * r), 28, 28};
            SDL_FillRect(s, &inside, marking && k == int(i / 2 % 400) && !pressed ? red : black);
        }
        SDL_Rect turn{241, 11, 123, 28}, result{241, 31, 123, 28};
        SDL_Rect button{540, 20, 60, 30}, face{541, 21, 58, 28};
        SDL_FillRect(s, &turn, black);
        SDL_FillRect(s, &result, black);
        SDL_FillRect(s, &button, white);
        SDL_FillRect(s, &face, pressed ? red : black);
        SDL_Flip(s);
    }
}
BENCHMARK(fillrect_event)->Arg(0)->Arg(1)->ArgName("marking")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
