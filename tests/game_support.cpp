// Helpers for the game's tests: a player's events, and boards placed from ASCII rows.
#include "game_support.hpp"

using namespace genv;

void place(GameSpace& game, const rows& board) {
    for (int r = 0; r < board_rows; ++r) {
        for (int c = 0; c < board_columns; ++c) {
            const char owner = cell_at(board, c, r);
            if (owner != '.') {
                // Setting `turn` before each press lets a board hold any number of X and O, in no
                // playable order.
                turn = owner == 'X' ? 0 : 1;
                game.handle(press_at(cell_x(c), cell_y(r)));
            }
        }
    }
}

void draw(GameSpace& game) {
    game.draw();
    gout << refresh;
}

// Reads pixels, not the game's own state, so it draws first. A cell whose centre has none of the
// three expected colours gives '?', which matches no placed board.
rows shown(GameSpace& game) {
    draw(game);
    rows out = empty_board();
    for (int r = 0; r < board_rows; ++r) {
        for (int c = 0; c < board_columns; ++c) {
            const rgb inside = screen_at(cell_x(c), cell_y(r));
            out[r][c] = inside == red ? 'X' : inside == blue ? 'O' : inside == black ? '.' : '?';
        }
    }
    return out;
}
