// The board as the tests see it: boards as ASCII rows, checked cell access, playing
// orders, the tests' own line check and the whole expected frame, drawn from the game's
// layout; used by the unit, end-to-end and fuzz tests and the benchmarks.
#include "board.hpp"

#include <stdexcept>

rows empty_board() {
    return rows(board_rows, std::string(board_columns, '.'));
}

namespace {

// The table case whose name was built last, and where.
struct {
    const char* file = nullptr;
    int line = 0;
    const char* text = nullptr;
} case_built;

// Throws std::out_of_range naming the caller, the case built there and the cell unless
// `board` holds column c, row r.
void check_cell(const rows& board, int c, int r, call_site at) {
    const bool in_case = case_built.file != nullptr && case_built.line == at.line &&
                         std::string(case_built.file) == at.file;
    const std::string where = std::string(at.file) + ":" + std::to_string(at.line) + ": " +
                              (in_case ? "case \"" + std::string(case_built.text) + "\": " : "");
    const auto named = [c, r, where](const std::string& what) {
        return std::out_of_range(where + "column " + std::to_string(c) + ", row " +
                                 std::to_string(r) + what);
    };
    if (c < 0 || c >= board_columns || r < 0 || r >= board_rows) {
        throw named(" is off the board: columns run from 0 to " +
                    std::to_string(board_columns - 1) + ", rows from 0 to " +
                    std::to_string(board_rows - 1));
    }
    if (std::size_t(r) >= board.size()) {
        throw named(" is missing: the board has " + std::to_string(board.size()) + " rows");
    }
    if (std::size_t(c) >= board[r].size()) {
        throw named(" is missing: the row has " + std::to_string(board[r].size()) + " cells");
    }
}

} // namespace

case_name::case_name(const char* text, call_site at) : text(text) {
    case_built = {at.file, at.line, text};
}

char& cell_at(rows& board, int c, int r, call_site at) {
    check_cell(board, c, r, at);
    return board[r][c];
}

char cell_at(const rows& board, int c, int r, call_site at) {
    check_cell(board, c, r, at);
    return board[r][c];
}

rows line_free_board() {
    // Pairs of equal cells, shifted by one pair from row to row. An odd number of rows of
    // 4n + 2 cells would so hold two X more than O; the pattern then runs down the columns.
    const bool by_columns = board_rows % 2 == 1 && board_columns % 4 == 2;
    rows board = empty_board();
    for (int r = 0; r < board_rows; ++r) {
        for (int c = 0; c < board_columns; ++c) {
            const int along = by_columns ? r + 2 * c : c + 2 * r;
            board[r][c] = (along / 2) % 2 == 0 ? 'X' : 'O';
        }
    }
    return board;
}

bool holds_five(const rows& board, char who) {
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (const auto& d : steps) {
        for (int c = 0; c < board_columns; ++c) {
            for (int r = 0; r < board_rows; ++r) {
                int k = 0;
                while (k < line_to_win) {
                    const int x = c + k * d[0], y = r + k * d[1];
                    if (x < 0 || x >= board_columns || y >= board_rows || board[y][x] != who) {
                        break;
                    }
                    ++k;
                }
                if (k == line_to_win) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::vector<std::pair<int, int>> alternating(const rows& board) {
    std::vector<std::pair<int, int>> xs, os, out;
    for (int r = 0; r < board_rows; ++r) {
        for (int c = 0; c < board_columns; ++c) {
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

namespace {

// A label as the toolkit draws it: a black panel inside a one-pixel ring of its rectangle
// that stays untouched, and its text from two pixels right of the left edge, on the
// baseline 20 rows below the top edge.
void label(picture& p, const layout_rect& at, const std::string& text, rgb colour) {
    p.fill(at.x + 1, at.y + 1, at.x + at.sx - 2, at.y + at.sy - 2, black);
    p.text(at.x + 2, at.y + 20, text, colour);
}

// A button: a white frame round a face, red while pressed, and its text in white where a
// label's would be.
void button(picture& p, const layout_rect& at, const std::string& text, bool pressed) {
    p.fill(at.x, at.y, at.x + at.sx - 1, at.y + at.sy - 1, white);
    p.fill(at.x + 1, at.y + 1, at.x + at.sx - 2, at.y + at.sy - 2, pressed ? red : black);
    p.text(at.x + 2, at.y + 20, text, white);
}

} // namespace

void draw_top_strip(picture& p, const top_strip& strip) {
    label(p, turn_line_rect, strip.turn_line, white);
    label(p, result_line_rect, strip.result, strip.result_colour);
    button(p, restart_button_rect, "RESTART", strip.pressed);
}

void draw_cell(picture& p, int c, int r, char owner) {
    const int x = cell_left(c), y = cell_top(r);
    p.fill(x, y, x + cell_size - 1, y + cell_size - 1, white);
    p.fill(x + 1, y + 1, x + cell_size - 2, y + cell_size - 2,
           owner == 'X'   ? red
           : owner == 'O' ? blue
                          : black);
}

picture frame(const rows& board, const std::string& turn_line, const std::string& result,
              rgb result_colour, bool pressed) {
    picture p(window_width, window_height);
    for (int r = 0; r < board_rows; ++r) {
        for (int c = 0; c < board_columns; ++c) {
            draw_cell(p, c, r, cell_at(board, c, r));
        }
    }
    draw_top_strip(p, top_strip{turn_line, result, result_colour, pressed});
    return p;
}
