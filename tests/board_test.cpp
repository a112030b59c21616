// The tests' own board helpers: a cell named off the board, or one that rows too few or too
// short do not hold, is refused with its column and row, where indexing would reach past the
// rows; the tables of the game's tests build their boards with them.
#include "board.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace {

// What cell_at says when it refuses column c, row r of `board`, after the file and line
// that asked for the cell, which every refusal names first; "" when it gives the cell.
std::string refusal(rows board, int c, int r) {
    const std::string asked = std::string(__FILE__) + ":" + std::to_string(__LINE__ + 2) + ": ";
    try {
        cell_at(board, c, r);
    } catch (const std::out_of_range& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.substr(0, asked.size()), asked) << what;
        return what.substr(std::min(what.size(), asked.size()));
    }
    return "";
}

// A refusal without the file and line it begins with, those of a helper's own call.
std::string without_call_site(const std::string& what) {
    const std::size_t at = what.find(": column ");
    return at == std::string::npos ? what : what.substr(at + 2);
}

// The refusal of a cell off the board, as cell_at words it.
std::string off_the_board(long c, long r) {
    return "column " + std::to_string(c) + ", row " + std::to_string(r) +
           " is off the board: columns run from 0 to " + std::to_string(board_columns - 1) +
           ", rows from 0 to " + std::to_string(board_rows - 1);
}

constexpr int last_c = board_columns - 1, last_r = board_rows - 1;

TEST(CellAt, gives_the_cell_of_its_column_and_row) {
    rows board = empty_board();
    cell_at(board, last_c, 2) = 'X';
    cell_at(board, 0, last_r) = 'O';
    rows want = empty_board();
    want[2].back() = 'X';
    want[last_r].front() = 'O';
    EXPECT_EQ(board, want);
    const rows& seen = board;
    EXPECT_EQ(cell_at(seen, last_c, 2), 'X');
    EXPECT_EQ(cell_at(seen, 0, last_r), 'O');
    EXPECT_EQ(cell_at(seen, 0, 0), '.');
}

TEST(CellAt, refuses_a_cell_off_the_board_by_its_column_and_row) {
    EXPECT_EQ(refusal(empty_board(), board_columns, 3), off_the_board(board_columns, 3));
    EXPECT_EQ(refusal(empty_board(), 3, board_rows), off_the_board(3, board_rows));
    EXPECT_EQ(refusal(empty_board(), -1, 0), off_the_board(-1, 0));
    EXPECT_EQ(refusal(empty_board(), 0, -1), off_the_board(0, -1));
    EXPECT_EQ(refusal(empty_board(), INT_MIN, INT_MAX), off_the_board(INT_MIN, INT_MAX));
    EXPECT_EQ(refusal(empty_board(), last_c, last_r), "");
    EXPECT_EQ(refusal(empty_board(), 0, 0), "");
}

TEST(CellAt, refuses_a_cell_the_rows_do_not_hold) {
    EXPECT_EQ(refusal(rows(3, std::string(board_columns, '.')), 5, 3),
              "column 5, row 3 is missing: the board has 3 rows");
    EXPECT_EQ(refusal(rows(), 0, 0), "column 0, row 0 is missing: the board has 0 rows");
    rows short_row = empty_board();
    short_row[7] = "....";
    EXPECT_EQ(refusal(short_row, 4, 7), "column 4, row 7 is missing: the row has 4 cells");
    EXPECT_EQ(refusal(short_row, 3, 7), "");
}

// The helpers that read a whole board refuse one a row short, or with a short row, by the
// first cell it lacks.
TEST(BoardHelpers, refuse_rows_that_miss_cells_by_the_first_missing_cell) {
    rows short_row = empty_board();
    short_row[4] = "XO";
    const struct {
        rows board;
        std::string refusal;
    } cases[] = {
        {rows(board_rows - 1, std::string(board_columns, '.')),
         "column 0, row " + std::to_string(last_r) + " is missing: the board has " +
             std::to_string(last_r) + " rows"},
        {short_row, "column 2, row 4 is missing: the row has 2 cells"},
    };
    for (const auto& c : cases) {
        try {
            frame(c.board, "Player 1's turn");
            ADD_FAILURE() << "frame drew a board where " << c.refusal;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(without_call_site(e.what()), c.refusal);
        }
        try {
            alternating(c.board);
            ADD_FAILURE() << "alternating ordered a board where " << c.refusal;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(without_call_site(e.what()), c.refusal);
        }
    }
}

} // namespace
