// The game's layout in window pixels, the one place it is written: the grid of cells, the
// turn line, the result line, the RESTART button, the board's own rectangle and the window.
// The board and the application are built from it; the tests, benchmarks and tools read it.
#pragma once

// A rectangle as a widget takes it: left edge, top edge, width, height.
struct layout_rect {
    int x, y, sx, sy;
};

// The grid: board_columns x board_rows square cells of cell_size pixels each, side by side
// from the window's left edge. line_to_win cells of one player in a row win the game.
constexpr int board_columns = 20, board_rows = 20, cell_size = 30;
constexpr int board_cells = board_columns * board_rows;
constexpr int line_to_win = 5;
constexpr int grid_width = board_columns * cell_size, grid_height = board_rows * cell_size;

// The board's own rectangle serves only the application's focus rule: the board receives
// no event until the pointer has once been strictly inside it. It is the grid's rectangle
// moved focus_margin cells right and as many up, so that the pointer must once have been
// over the board away from its focus_margin leftmost columns and bottom rows. The board
// places its rows from the left edge of the rectangle it is given, so that edge is also
// the grid's top, and the strip above the grid is focus_margin cells high.
constexpr int focus_margin = 2, focus_shift = focus_margin * cell_size;
constexpr int board_top = focus_shift;
constexpr layout_rect focus_rect{focus_shift, board_top - focus_shift, grid_width, grid_height};

// Above the grid: the turn line; the result line, which overlaps the turn line's lower rows
// and, drawn after it, lies on top there; the RESTART button at the window's right edge.
// Both lines start where "Player 1's turn", 15 characters of the kit's 8-pixel face, is
// centred over the grid.
constexpr int turn_text_width = 15 * 8;
constexpr int lines_x = (grid_width - turn_text_width) / 2;
constexpr layout_rect turn_line_rect{lines_x, 10, 125, 30};
constexpr layout_rect result_line_rect{lines_x, 30, 125, 30};
constexpr layout_rect restart_button_rect{grid_width - 60, 20, 60, 30};

// The window: as wide as the grid, and below the grid a strip that belongs to no element.
constexpr int below_grid = 40;
constexpr int window_width = grid_width, window_height = board_top + grid_height + below_grid;

static_assert(board_columns >= line_to_win && board_rows >= line_to_win,
              "a line of five must fit the grid");
static_assert(focus_rect.x == board_top, "the board's rows start at its rectangle's left edge");
// The lines and the button lie above the grid, so that no press on them reaches a cell.
static_assert(turn_line_rect.y + turn_line_rect.sy <= board_top &&
                  result_line_rect.y + result_line_rect.sy <= board_top &&
                  restart_button_rect.y + restart_button_rect.sy <= board_top,
              "the strip above the grid must hold the lines and the button");
static_assert(turn_line_rect.x + turn_line_rect.sx <= restart_button_rect.x &&
                  result_line_rect.x + result_line_rect.sx <= restart_button_rect.x &&
                  turn_line_rect.x >= 0 && result_line_rect.x >= 0,
              "the lines must lie in the window, left of the button");
