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
    static GameSpace* game =
        new GameSpace(focus_rect.x, focus_rect.y, focus_rect.sx, focus_rect.sy);
    return *game;
}

// The events of the two cases: pointer movements (most events change nothing), and
// a mark followed by a restart (each event changes a cell, the lines and the button).
event next_event(bool marking, long i) {
    if (!marking) {
        return event{0, int(i % grid_width), board_top + int(i % grid_height), 0, 0, ev_mouse};
    }
    if (i % 2 == 0) {
        const int c = int(i / 2 % board_columns), r = int(i / 2 / board_columns % board_rows);
        return event{0, cell_x(c), cell_y(r), btn_left, 0, ev_mouse};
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
        for (int k = 0; k < board_cells; ++k) {
            const int c = k % board_columns, r = k / board_columns;
            fill(cell_left(c), cell_top(r), cell_size, cell_size, white);
            fill(cell_left(c) + 1, cell_top(r) + 1, cell_size - 2, cell_size - 2,
                 marking && k == int(i / 2 % board_cells) && !pressed ? red : black);
        }
        for (const layout_rect& at : {turn_line_rect, result_line_rect}) {
            fill(at.x + 1, at.y + 1, at.sx - 2, at.sy - 2, black);
        }
        const layout_rect& b = restart_button_rect;
        fill(b.x, b.y, b.sx, b.sy, white);
        fill(b.x + 1, b.y + 1, b.sx - 2, b.sy - 2, pressed ? red : black);
        SDL_Flip(s);
    }
}
BENCHMARK(fillrect_event)->Arg(0)->Arg(1)->ArgName("marking")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
