// Fuzz target: bytes become event records (any value in any of the six fields) handed to
// a game board. After every event the presented frame is read back and the game's rules
// are checked: as many red cells as (turn + 1) / 2 and blue as turn / 2, owned cells
// change only by a restart, at most one mark per event, the game is over exactly when a
// line of five or a full board exists, and the frame shows what that state says.
// Run with SDL_VIDEODRIVER=dummy.
#include "board.hpp"
#include "bytes.hpp"
#include "gamespace.hpp"
#include "graphics.hpp"
#include "support.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using namespace genv;

namespace {

GameSpace* game;

char owner_at(int c, int r) {
    const rgb inside = screen_at(cell_x(c), cell_y(r));
    return inside == red ? 'X' : inside == blue ? 'O' : inside == black ? '.' : '?';
}

[[noreturn]] void fail(const char* what, const event& ev) {
    std::fprintf(stderr, "%s after event {%d, %d, %d, %d, %d, %d}, turn %u\n", what, ev.keycode,
                 ev.pos_x, ev.pos_y, ev.button, ev.time, ev.type, turn);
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

// Checks the surface against the frame the state should show, in the surface's own pixel
// format: the top strip (lines and button) from a cache keyed by what it shows, each cell
// against the picture of a cell of its owner, and the black strip below the grid.
struct expected_frame {
    std::map<std::string, std::vector<Uint32>> tops;
    std::vector<Uint32> cells[3]; // '.', 'X', 'O'
    std::vector<Uint32> black_row;

    std::vector<Uint32> raw(SDL_Surface* s, const picture& p, int x0, int y0, int w, int h) {
        std::vector<Uint32> out;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                const rgb c = p.at(x, y);
                out.push_back(SDL_MapRGB(s->format, Uint8(c.r), Uint8(c.g), Uint8(c.b)));
            }
        }
        return out;
    }

    bool same_rows(SDL_Surface* s, int x0, int y0, int w, int h, const Uint32* want) {
        for (int y = 0; y < h; ++y) {
            if (std::memcmp(static_cast<const Uint8*>(s->pixels) + (y0 + y) * s->pitch + x0 * 4,
                            want + std::size_t(y) * w, std::size_t(w) * 4) != 0) {
                return false;
            }
        }
        return true;
    }

    bool matches(SDL_Surface* s, const rows& board, const std::string& turn_line,
                 const std::string& result, rgb colour, bool pressed) {
        if (cells[0].empty()) {
            rows owners = empty_board();
            owners[0][0] = 'X';
            owners[0][1] = 'O';
            const picture p = frame(owners, "", "", white, false);
            cells[0] = raw(s, p, cell_left(2), cell_top(0), cell_size, cell_size);
            cells[1] = raw(s, p, cell_left(0), cell_top(0), cell_size, cell_size);
            cells[2] = raw(s, p, cell_left(1), cell_top(0), cell_size, cell_size);
            black_row.assign(std::size_t(s->w), SDL_MapRGB(s->format, 0, 0, 0));
        }
        const std::string key = turn_line + "|" + result + "|" + char('0' + pressed) +
                                char('0' + colour.r % 2) + char('0' + colour.b % 2);
        auto top = tops.find(key);
        if (top == tops.end()) {
            const picture p = frame(empty_board(), turn_line, result, colour, pressed);
            top = tops.emplace(key, raw(s, p, 0, 0, window_width, board_top)).first;
        }
        bool ok = same_rows(s, 0, 0, window_width, board_top, top->second.data());
        for (int r = 0; r < board_rows && ok; ++r) {
            for (int c = 0; c < board_columns && ok; ++c) {
                const char o = board[r][c];
                ok = same_rows(s, cell_left(c), cell_top(r), cell_size, cell_size,
                               cells[o == 'X'   ? 1
                                     : o == 'O' ? 2
                                                : 0]
                                   .data());
            }
        }
        for (int y = cell_top(board_rows); y < window_height && ok; ++y) {
            ok = same_rows(s, 0, y, window_width, 1, black_row.data());
        }
        if (!ok) {
            std::fprintf(
                stderr, "%s\n",
                same_picture(screen(), frame(board, turn_line, result, colour, pressed)).message());
        }
        return ok;
    }
};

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
    static expected_frame want;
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
        if (!want.matches(s, now, turn_line, result, colour, restart)) {
            fail("the frame does not show the state", ev);
        }
        before = now;
        was_over = over;
    }
    return 0;
}
