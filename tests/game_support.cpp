#include "game_support.hpp"

using namespace genv;

rows empty_board() {
    return rows(20, std::string(20, '.'));
}

void place(GameSpace& game, const rows& board) {
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            const char owner = board.at(r).at(c);
            if (owner != '.') {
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

rows shown(GameSpace& game) {
    draw(game);
    rows out = empty_board();
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            const rgb inside = screen_at(cell_x(c), cell_y(r));
            out[r][c] = inside == red ? 'X' : inside == blue ? 'O' : inside == black ? '.' : '?';
        }
    }
    return out;
}

picture frame(const rows& board, const std::string& turn_line, const std::string& result,
              rgb result_colour, bool pressed) {
    picture p(600, 700);
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            const char owner = board[r][c];
            p.fill(30 * c, 60 + 30 * r, 30 * c + 29, 89 + 30 * r, white);
            p.fill(30 * c + 1, 61 + 30 * r, 30 * c + 28, 88 + 30 * r,
                   owner == 'X'   ? red
                   : owner == 'O' ? blue
                                  : black);
        }
    }
    p.fill(241, 11, 363, 38, black);
    p.text(242, 30, turn_line, white);
    p.fill(241, 31, 363, 58, black);
    p.text(242, 50, result, result_colour);
    p.fill(540, 20, 599, 49, white);
    p.fill(541, 21, 598, 48, pressed ? red : black);
    p.text(542, 40, "RESTART", white);
    return p;
}
