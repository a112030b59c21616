// Fuzz target: bytes become event records (any value in any of the six fields) handed to
// a game board. After every event the presented frame is read back and the game's rules
// are checked: as many red cells as (turn + 1) / 2 and blue as turn / 2, owned cells
// change only by a restart, at most one mark per event, the game is over exactly when a
// line of five or a full board exists, and the frame shows what that state says.
// Run with SDL_VIDEODRIVER=dummy.
#include "board.hpp"
#include "bytes.hpp"
#include "frame_check.hpp"
#include "gamespace.hpp"
#include "graphics.hpp"
#include "support.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace genv;

namespace {

GameSpace* game;

char owner_at(int c, int r) {
    const rgb inside = screen_at(cell_x(c), cell_y(r));
    return inside == red ? 'X' : inside == blue ? 'O' : inside == black ? '.' : '?';
}

[[noreturn]] void fail(const std::string& what, const event& ev) {
    std::fprintf(stderr, "%s after event {%d, %d, %d, %d, %d, %d}, turn %u\n", what.c_str(),
                 ev.keycode, ev.pos_x, ev.pos_y, ev.button, ev.time, ev.type, turn);
    std::abort();
}

// A mouse event on a cell takes six bytes of input; the longest input must hold a mark on
// every cell.
static_assert(GOMOKU_FUZZ_MAX_LEN >= 6 * board_cells, "the longest input holds no whole game");

event next_event(byte_reader& in) {
    event ev{};
    const std::uint8_t shape = in.byte();
    // Mostly mouse events on cells and on the button, sometimes anything at all. Positions
    // reach a column right of the grid and a row of cells' height above and below it, and
    // every line between cells.
    if (shape < 160) {
        const int c = in.byte() % (board_columns + 1), r = in.byte() % (board_rows + 2);
        ev.type = ev_mouse;
        ev.pos_x = cell_left(c) + int(in.byte() % (cell_size + 1));
        ev.pos_y = cell_top(r - 1) + int(in.byte() % (cell_size + 1));
        ev.button = int(in.byte() % 11) - 5;
        if (shape < 100) {
            ev.button = btn_left;
        }
    } else {
        ev.keycode = in.integer();
        ev.pos_x = in.integer();
        ev.pos_y = in.integer();
        ev.button = in.integer();
        ev.time = in.integer();
        ev.type = in.integer() % 4;
    }
    return ev;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!gout.open(window_width, window_height)) {
        std::abort();
    }
    game = new GameSpace(focus_rect.x, focus_rect.y, focus_rect.sx, focus_rect.sy);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    game->restartGame();
    rows before = empty_board();
    bool was_over = false;
    static frame_check want;
    SDL_Surface* s = SDL_GetVideoSurface();
    for (int n = 0; n < board_cells + 20 && !in.empty(); ++n) {
        const event ev = next_event(in);
        game->handle(ev);
        game->draw();
        gout << refresh;
        rows now = empty_board();
        int reds = 0, blues = 0;
        for (int r = 0; r < board_rows; ++r) {
            for (int c = 0; c < board_columns; ++c) {
                now[r][c] = owner_at(c, r);
                reds += now[r][c] == 'X';
                blues += now[r][c] == 'O';
            }
        }
        // A left press strictly inside the button's rectangle.
        const layout_rect& b = restart_button_rect;
        const bool restart = ev.type == ev_mouse && ev.button == btn_left && ev.pos_x > b.x &&
                             ev.pos_x < b.x + b.sx && ev.pos_y > b.y && ev.pos_y < b.y + b.sy;
        if (unsigned(reds) != (turn + 1) / 2 || unsigned(blues) != turn / 2) {
            fail("red and blue cells do not match turn", ev);
        }
        int marked = 0;
        for (int r = 0; r < board_rows; ++r) {
            for (int c = 0; c < board_columns; ++c) {
                if (before[r][c] != '.' && now[r][c] != before[r][c] && !restart) {
                    fail("an owned cell changed without a restart", ev);
                }
                marked += before[r][c] == '.' && now[r][c] != '.';
            }
        }
        if (marked > 1) {
            fail("more than one cell marked by one event", ev);
        }
        const bool one = holds_five(now, 'X'), two = holds_five(now, 'O');
        const bool over = one || two || reds + blues == board_cells;
        if (restart) {
            was_over = false;
        }
        const std::string turn_line = over       ? "GAME OVER"
                                      : turn % 2 ? "Player 2's turn"
                                                 : "Player 1's turn";
        std::string result;
        rgb colour = white;
        if (was_over && over) {
            result = one ? "Player 1 won" : two ? "Player 2 won" : "DRAW";
            colour = one ? red : two ? blue : white;
        }
        const std::string wrong = want.differences(s, now, {turn_line, result, colour, restart});
        if (!wrong.empty()) {
            fail("the frame does not show the state: " + wrong, ev);
        }
        before = now;
        was_over = over;
    }
    return 0;
}
