// The game's board as tests, tools and benchmarks see it, without SDL: its geometry named
// once, boards written as ASCII rows, orders in which two players can play them, and the
// whole game frame expected on screen. Used by the unit, fuzz and end-to-end tests, the
// screenshot and measuring programs and the benchmarks.
#pragma once

#include "picture.hpp"

#include <string>
#include <utility>
#include <vector>

// The window, and the board of cells x cells squares of cell_size pixels from row
// board_top down; each cell is a white frame around its 28 x 28 inside.
constexpr int window_width = 600, window_height = 700;
constexpr int cells = 20, cell_count = cells * cells, cell_size = 30, board_top = 60;
// A cell's first column and row of pixels, and its centre.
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
// A point on the RESTART button.
constexpr int restart_x = 570, restart_y = 35;

// A board as 20 ASCII rows of 20 cells: '.' empty, 'X' player 1 (red), 'O' player 2 (blue).
using rows = std::vector<std::string>;
rows empty_board();
// The owner of the cell at column c, row r. A cell off the board, or one the rows given do
// not reach, throws std::out_of_range naming the cell, where indexing the rows would reach
// past them.
char& cell_at(rows& board, int c, int r);
char cell_at(const rows& board, int c, int r);
// A full board of exactly 200 cells each with no five in a row in any direction: played
// out, it ends in a draw.
rows line_free_board();
// The cells of `board` (as many X as O) in an order two players can play: X, O, X, ...
std::vector<std::pair<int, int>> alternating(const rows& board);
// The whole 600 x 700 game frame showing `board`, the two lines and the button.
picture frame(const rows& board, const std::string& turn_line, const std::string& result = "",
              rgb result_colour = white, bool pressed = false);
