// A test program whose table of cases cannot be built: one case names a cell off the board.
// Only case_listing_check.sh runs it, to see that the suite names the case and goes on.
#include "board.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Unbuildable, would_pass_if_its_program_could_list_it) {
    SUCCEED();
}

struct cell_case {
    case_name name;
    rows board;
};

class Cells : public ::testing::TestWithParam<cell_case> {};

TEST_P(Cells, are_never_reached) {
    EXPECT_FALSE(GetParam().board.empty());
}

rows marked(int c, int r, call_site at = call_site()) {
    rows board = empty_board();
    cell_at(board, c, r, at) = 'X';
    return board;
}

INSTANTIATE_TEST_SUITE_P(Table, Cells,
                         ::testing::Values(cell_case{"top_left", marked(0, 0)},
                                           cell_case{"off_the_board", marked(board_columns, 0)},
                                           cell_case{"bottom_right",
                                                     marked(last_column, last_row)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
