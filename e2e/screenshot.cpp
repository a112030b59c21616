// Makes the README's picture: plays a few moves of the real game in a private Xvfb and
// writes the window as a PNG. Usage: screenshot [out.png]
#include "xdriver.hpp"

#include <X11/keysym.h>

#include <cstdio>

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : "docs/screenshot.png";
    xvfb server;
    xclient x(server.display());
    x.move_root(1020, 760);
    child_process game(game_on(server.display()));
    const Window w = x.wait_window(window_width, window_height);
    if (w == 0 || !game.wait_idle()) {
        std::fprintf(stderr, "the game's window did not appear\n");
        return 1;
    }
    // The moves, counted from the board's middle cell.
    const int moves[][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0},   {-2, 1}, {0, -2},
                            {0, 1},   {1, 1},  {-3, 2}, {-1, -2}, {1, -2}, {-4, 3}};
    rows board = empty_board();
    char mark = 'X';
    x.move(w, inside_x, inside_y);
    for (const auto& m : moves) {
        const int c = middle_column + m[0], r = middle_row + m[1];
        x.click(w, cell_x(c), cell_y(r));
        cell_at(board, c, r) = mark;
        mark = mark == 'X' ? 'O' : 'X';
    }
    // The pointer rests on an empty cell.
    x.move(w, cell_x(middle_column + 2), cell_y(middle_row + 2));
    const picture want = frame(board, mark == 'X' ? "Player 1's turn" : "Player 2's turn");
    if (!x.wait_for(w, want, "screenshot")) {
        std::fprintf(stderr, "the game did not show the expected moves\n");
        return 1;
    }
    const picture shot = x.grab(w);
    x.tap(XK_Escape);
    game.wait_exit();
    if (!write_png(shot, out)) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
