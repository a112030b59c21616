#include "board.hpp"

rows empty_board() {
    return rows(cells, std::string(cells, '.'));
}

rows line_free_board() {
    rows board = empty_board();
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
            // Pairs of equal cells, shifted by one pair from row to row.
            board[r][c] = ((c + 2 * r) / 2) % 2 == 0 ? 'X' : 'O';
        }
    }
    return board;
}

std::vector<std::pair<int, int>> alternating(const rows& board) {
    std::vector<std::pair<int, int>> xs, os, out;
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
            if (board[r][c] != '.') {
                (board[r][c] == 'X' ? xs : os).push_back({c, r});
            }
        }
    }
    for (std::size_t i = 0; i < xs.size() || i < os.size(); ++i) {
        if (i < xs.size()) {
            out.push_back(xs[i]);
        }
        if (i < os.size()) {
            out.push_back(os[i]);
        }
    }
    return out;
}

picture frame(const rows& board, const std::string& turn_line, const std::string& result,
              rgb result_colour, bool pressed) {
    picture p(window_width, window_height);
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
            const char owner = board[r][c];
            const int x = cell_left(c), y = cell_top(r);
            p.fill(x, y, x + cell_size - 1, y + cell_size - 1, white);
            p.fill(x + 1, y + 1, x + cell_size - 2, y + cell_size - 2,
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
