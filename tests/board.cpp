// The tests' board helpers: boards as ASCII rows, checked cell access, play orders and the
// expected game frame; used by the unit, end-to-end and fuzz tests and the benchmarks.
#include "board.hpp"

#include <stdexcept>

rows empty_board() {
    return rows(cells, std::string(cells, '.'));
}

namespace {

// Throws std::out_of_range naming the cell unless `board` holds column c, row r.
void check_cell(const rows& board, int c, int r) {
    const auto named = [c, r](const std::string& what) {
        return std::out_of_range("column " + std::to_string(c) + ", row " + std::to_string(r) +
                                 what);
    };
    if (c < 0 || c >= cells || r < 0 || r >= cells) {
        throw named(" is off the board: columns and rows run from 0 to " +
                    std::to_string(cells - 1));
    }
    if (std::size_t(r) >= board.size()) {
        throw named(" is missing: the board has " + std::to_string(board.size()) + " rows");
    }
    if (std::size_t(c) >= board[r].size()) {
        throw named(" is missing: the row has " + std::to_string(board[r].size()) + " cells");
    }
}

} // namespace

char& cell_at(rows& board, int c, int r) {
    check_cell(board, c, r);
    return board[r][c];
}

char cell_at(const rows& board, int c, int r) {
    check_cell(board, c, r);
    return board[r][c];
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
            const char owner = cell_at(board, c, r);
            if (owner != '.') {
                (owner == 'X' ? xs : os).push_back({c, r});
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
            const char owner = cell_at(board, c, r);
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
