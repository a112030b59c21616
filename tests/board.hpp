// The game's board as tests, tools and benchmarks see it, without SDL: points on it taken
// from the game's layout, boards written as ASCII rows, orders in which two players can
// play them, and the whole game frame expected on screen. Used by the unit, fuzz and
// end-to-end tests, the screenshot and measuring programs and the benchmarks.
#pragma once

#include "layout.hpp"
#include "picture.hpp"

#include <string>
#include <utility>
#include <vector>

// The board's last column and row.
constexpr int last_column = board_columns - 1, last_row = board_rows - 1;
// The board's middle cell: a case that plays in the middle of the board names its cells
// from it, and one at the edges from the last column and row, so that each stays where it
// is meant to be on a board of another size.
constexpr int middle_column = board_columns / 2, middle_row = board_rows / 2;
// A cell's first column and row of pixels, and its centre; each cell is a white frame
// around its inside. cell_top(board_rows) is the first row of the strip below the grid.
constexpr int cell_left(int c) {
    return cell_size * c;
}
constexpr int cell_top(int r) {
    return board_top + cell_size * r;
}
constexpr int cell_x(int c) {
    return cell_left(c) + cell_size / 2;
}
constexpr int cell_y(int r) {
    return cell_top(r) + cell_size / 2;
}
// The k-th (1 to 5) of five points inside cell c, r that a pointer passes on its way to
// the cell's click: all strictly inside the cell, none on its centre.
constexpr int wander_x(int c, int k) {
    return cell_left(c) + 2 + k * (cell_size - 6) / 6;
}
constexpr int wander_y(int r, int k) {
    return cell_top(r) + 3 + k * (cell_size - 12) / 6;
}
// A point on the RESTART button, its centre.
constexpr int restart_x = restart_button_rect.x + restart_button_rect.sx / 2;
constexpr int restart_y = restart_button_rect.y + restart_button_rect.sy / 2;
// A point over the grid strictly inside the board's own rectangle: the pointer there gives
// the board the focus.
constexpr int inside_x = window_width / 2, inside_y = focus_rect.y + focus_rect.sy / 2;
// A point in the strip below the grid, over no element.
constexpr int below_x = window_width / 2, below_y = cell_top(board_rows) + below_grid / 2;

// The points lie where their names say, on the layout as it stands.
static_assert(restart_x > restart_button_rect.x && restart_y > restart_button_rect.y &&
                  restart_x < restart_button_rect.x + restart_button_rect.sx &&
                  restart_y < restart_button_rect.y + restart_button_rect.sy,
              "the RESTART point must be strictly inside the button");
static_assert(inside_x > focus_rect.x && inside_x < focus_rect.x + focus_rect.sx &&
                  inside_y > focus_rect.y && inside_y < focus_rect.y + focus_rect.sy &&
                  inside_x < cell_left(board_columns) && inside_y > board_top,
              "the inside point must be over the grid and strictly inside the board's rectangle");
static_assert(below_y >= cell_top(board_rows) && below_y < window_height,
              "the point below the grid must lie in the window's bottom strip");

// A board as board_rows ASCII rows of board_columns cells: '.' empty, 'X' player 1 (red),
// 'O' player 2 (blue).
using rows = std::vector<std::string>;
rows empty_board();
// The place in the source of a call, taken as a defaulted last argument: the file and line
// of the caller, so that a helper that refuses its arguments names the line that passed
// them, even in the middle of a table of cases.
struct call_site {
    const char* file;
    int line;
    call_site(const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : file(file), line(line) {}
};
// A table case's name, as the case's type holds it. Building one notes the name with its
// file and line, so that a cell refused while the same case is built, at the same file and
// line (every call inside one INSTANTIATE_TEST_SUITE_P has its line), names the case too.
struct case_name {
    const char* text;
    case_name(const char* text, call_site at = call_site());
    operator const char*() const { return text; }
};
// The owner of the cell at column c, row r. A cell off the board, or one the rows given do
// not reach, throws std::out_of_range naming the caller's file and line, the table case
// being built there if any, and the cell, where indexing the rows would reach past them.
char& cell_at(rows& board, int c, int r, call_site at = call_site());
char cell_at(const rows& board, int c, int r, call_site at = call_site());
// A full board with no five in a row in any direction, with one X more than O where the
// cells are odd in number and as many of each otherwise: played out, it ends in a draw.
rows line_free_board();
// Whether `board` holds line_to_win cells of `who` in a row in any of the four directions,
// found by walking from every cell; the game's own scan is what the tests check with it.
bool holds_five(const rows& board, char who);
// The cells of `board` (as many X as O, or one X more) in an order two players can play:
// X, O, X, ...
std::vector<std::pair<int, int>> alternating(const rows& board);
// Everything the strip above the grid is drawn from: the two lines, the result line's
// colour and whether RESTART is pressed.
struct top_strip {
    std::string turn_line, result;
    rgb result_colour = white;
    bool pressed = false;
};
// The parts of the frame, drawn onto a picture of the window: the strip above the grid,
// and cell c, r with its owner.
void draw_top_strip(picture& p, const top_strip& strip);
void draw_cell(picture& p, int c, int r, char owner);
// The whole game frame showing `board`, the two lines and the button: its cells and its
// top strip on black.
picture frame(const rows& board, const std::string& turn_line, const std::string& result = "",
              rgb result_colour = white, bool pressed = false);
