// The board's frame (every cell a white box and the interior inside it, plus the three
// panels) drawn by the kit and by SDL_FillRect on the same surface of the window's size,
// and through gout when one cell changes with the same, one more or one fewer operation.
// Run with SDL_VIDEODRIVER=dummy (make bench does).
#include "board.hpp"
#include "canvas.hpp"
#include "graphics.hpp"
#include "operations.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct rect {
    int x, y, w, h, r, g, b;
};

std::vector<rect> board_frame() {
    std::vector<rect> out;
    for (int i = 0; i < board_cells; ++i) {
        const int c = i % board_columns, r = i / board_columns;
        out.push_back({cell_left(c), cell_top(r), cell_size, cell_size, 255, 255, 255});
        out.push_back({cell_left(c) + 1, cell_top(r) + 1, cell_size - 2, cell_size - 2,
                       i % 3 == 1 ? 255 : 0, 0, i % 3 == 2 ? 255 : 0});
    }
    // The interiors of the two label panels and of the button.
    for (const layout_rect& at : {turn_line_rect, result_line_rect, restart_button_rect}) {
        out.push_back({at.x + 1, at.y + 1, at.sx - 2, at.sy - 2, 0, 0, 0});
    }
    return out;
}

SDL_Surface* surface() {
    static bool opened = genv::gout.open(window_width, window_height, false);
    return opened ? SDL_GetVideoSurface() : nullptr;
}

void kit_canvas_frame(benchmark::State& state) {
    SDL_Surface* s = surface();
    genv::pixel_layout layout{s->format->Rshift, s->format->Gshift, s->format->Bshift};
    genv::canvas canvas;
    canvas.reset(window_width, window_height, layout);
    const auto frame = board_frame();
    for (auto _ : state) {
        for (const rect& r : frame) {
            canvas.draw(genv::move_to(r.x, r.y));
            canvas.draw(genv::color(r.r, r.g, r.b));
            canvas.draw(genv::box(r.w, r.h));
        }
        benchmark::DoNotOptimize(canvas.row(0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(kit_canvas_frame)->Unit(benchmark::kMicrosecond);

// Through gout and presented on the dummy driver: either every interior changes colour
// from one frame to the next (the whole frame is repainted and compared), or the frame
// repeats the previous one (the common case of an event that changes nothing).
void kit_gout_frame_and_refresh(benchmark::State& state) {
    surface();
    const bool changing = state.range(0) != 0;
    auto frame = board_frame();
    long n = 0;
    for (auto _ : state) {
        const int shade = changing ? int(n++ % 2) * 255 : 0;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const rect& r = frame[i];
            genv::gout << genv::move_to(r.x, r.y)
                       << (i % 2 == 1 && i < 2 * board_cells ? genv::color(shade, 0, 0)
                                                             : genv::color(r.r, r.g, r.b))
                       << genv::box(r.w, r.h);
        }
        genv::gout << genv::refresh;
    }
}
BENCHMARK(kit_gout_frame_and_refresh)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("changing")
    ->Unit(benchmark::kMicrosecond);

// How the board's frame through gout marks cells: not at all, with a cell's interior colour
// replaced by red, or with a red colour drawn after the interior's own, one operation more
// a cell, as a frame that draws something only on owned cells would have. One cell is the
// board's middle one; more lie spread over the board, along its diagonal.
enum class mark { none, replaced, added };

bool marked_interior(std::size_t i, int cells) {
    const std::size_t cell = i / 2;
    if (i % 2 == 0) {
        return false;
    }
    if (cells == 1) {
        return cell == middle_row * board_columns + middle_column;
    }
    // Every other cell of the diagonal from the top left corner on, spread over the board (on
    // a board of fewer than 19 rows or columns, fewer cells than asked).
    const std::size_t column = cell % board_columns, row = cell / board_columns;
    return column == row && column % 2 == 0 && column / 2 < std::size_t(cells);
}

void draw_board_frame(const std::vector<rect>& frame, mark m, int cells = 1) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const rect& r = frame[i];
        const bool marked = marked_interior(i, cells);
        genv::gout << genv::move_to(r.x, r.y);
        if (marked && m == mark::replaced) {
            genv::gout << genv::color(255, 0, 0);
        } else {
            genv::gout << genv::color(r.r, r.g, r.b);
        }
        if (marked && m == mark::added) {
            genv::gout << genv::color(255, 0, 0);
        }
        genv::gout << genv::box(r.w, r.h);
    }
    genv::gout << genv::refresh;
}

// One refresh that marks the middle cell with as many operations as before (ops:0), with
// one more (ops:1), or takes the added mark away again, one operation fewer (ops:-1); or
// that marks ten cells over the board with one operation more each (ops:10), which the diff
// lines up within its limit of edits, so that only those cells are painted. The
// refresh back to the frame before is not timed.
void kit_gout_frame_one_cell_marked(benchmark::State& state) {
    surface();
    const long ops = state.range(0);
    const mark from = ops < 0 ? mark::added : mark::none;
    const mark to = ops < 0 ? mark::none : ops == 0 ? mark::replaced : mark::added;
    const int cells = ops > 1 ? int(ops) : 1;
    const auto frame = board_frame();
    draw_board_frame(frame, from, cells);
    for (auto _ : state) {
        state.PauseTiming();
        draw_board_frame(frame, from, cells);
        state.ResumeTiming();
        draw_board_frame(frame, to, cells);
    }
}
BENCHMARK(kit_gout_frame_one_cell_marked)
    ->Arg(0)
    ->Arg(1)
    ->Arg(-1)
    ->Arg(10)
    ->ArgName("ops")
    ->Unit(benchmark::kMicrosecond);

void sdl_fillrect_frame(benchmark::State& state) {
    SDL_Surface* s = surface();
    const auto frame = board_frame();
    for (auto _ : state) {
        for (const rect& r : frame) {
            SDL_Rect d{Sint16(r.x), Sint16(r.y), Uint16(r.w), Uint16(r.h)};
            SDL_FillRect(s, &d, SDL_MapRGB(s->format, Uint8(r.r), Uint8(r.g), Uint8(r.b)));
        }
        benchmark::DoNotOptimize(s->pixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(sdl_fillrect_frame)->Unit(benchmark::kMicrosecond);

void memset_whole_surface(benchmark::State& state) {
    SDL_Surface* s = surface();
    for (auto _ : state) {
        std::memset(s->pixels, int(state.iterations() & 0xFF), std::size_t(s->pitch) * s->h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(memset_whole_surface)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
