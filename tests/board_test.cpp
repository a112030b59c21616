// The tests' own board helpers: a cell named off the board, or one that rows too few or too
// short do not hold, is refused with its column and row, where indexing would reach past the
// rows; the tables of the game's tests build their boards with them.
#include "board.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

// What cell_at says when it refuses column c, row r of `board`, or "" when it gives the cell.
std::string refusal(rows board, int c, int r) {
    try {
        cell_at(board, c, r);
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "";
}

TEST(CellAt, gives_the_cell_of_its_column_and_row) {
    rows board = empty_board();
    cell_at(board, 19, 2) = 'X';
    cell_at(board, 0, 19) = 'O';
    rows want = empty_board();
    want[2] = "...................X";
    want[19] = "O...................";
    EXPECT_EQ(board, want);
    const rows& seen = board;
    EXPECT_EQ(cell_at(seen, 19, 2), 'X');
    EXPECT_EQ(cell_at(seen, 0, 19), 'O');
    EXPECT_EQ(cell_at(seen, 0, 0), '.');
}

TEST(CellAt, refuses_a_cell_off_the_board_by_its_column_and_row) {
    EXPECT_EQ(refusal(empty_board(), 20, 3),
              "column 20, row 3 is off the board: columns and rows run from 0 to 19");
    EXPECT_EQ(refusal(empty_board(), 3, 20),
              "column 3, row 20 is off the board: columns and rows run from 0 to 19");
    EXPECT_EQ(refusal(empty_board(), -1, 0),
              "column -1, row 0 is off the board: columns and rows run from 0 to 19");
    EXPECT_EQ(refusal(empty_board(), 0, -1),
              "column 0, row -1 is off the board: columns and rows run from 0 to 19");
    EXPECT_EQ(refusal(empty_board(), INT_MIN, INT_MAX),
              "column " + std::to_string(INT_MIN) + ", row " + std::to_string(INT_MAX) +
                  " is off the board: columns and rows run from 0 to 19");
    EXPECT_EQ(refusal(empty_board(), 19, 19), "");
    EXPECT_EQ(refusal(empty_board(), 0, 0), "");
}

TEST(CellAt, refuses_a_cell_the_rows_do_not_hold) {
    EXPECT_EQ(refusal(rows(3, std::string(cells, '.')), 5, 3),
              "column 5, row 3 is missing: the board has 3 rows");
    EXPECT_EQ(refusal(rows(), 0, 0), "column 0, row 0 is missing: the board has 0 rows");
    rows short_row = empty_board();
    short_row[7] = "....";
    EXPECT_EQ(refusal(short_row, 4, 7), "column 4, row 7 is missing: the row has 4 cells");
    EXPECT_EQ(refusal(short_row, 3, 7), "");
}

// The helpers that read a whole board refuse one of 19 rows, or with a short row, by the
// first cell it lacks.
TEST(BoardHelpers, refuse_rows_that_miss_cells_by_the_first_missing_cell) {
    rows short_row = empty_board();
    short_row[4] = "XO";
    const struct {
        rows board;
        std::string refusal;
    } cases[] = {
        {rows(cells - 1, std::string(cells, '.')),
         "column 0, row 19 is missing: the board has 19 rows"},
        {short_row, "column 2, row 4 is missing: the row has 2 cells"},
    };
    for (const auto& c : cases) {
        try {
            frame(c.board, "Player 1's turn");
            ADD_FAILURE() << "frame drew a board where " << c.refusal;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
        try {
            alternating(c.board);
            ADD_FAILURE() << "alternating ordered a board where " << c.refusal;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
}

} // namespace
