// The pictures' comparison: a failure names the first differing pixel and, in a picture of
// the game's window, the element of the layout that holds it.
#include "board.hpp"
#include "picture_check.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One pixel changed in a picture of `width` x `height`; the failure must read `says`.
struct difference_case {
    const char* name;
    int width, height, x, y;
    std::string says;
};

void PrintTo(const difference_case& c, std::ostream* os) {
    *os << c.name;
}

class Difference : public ::testing::TestWithParam<difference_case> {};

TEST_P(Difference, names_the_pixel_and_the_element_holding_it) {
    const difference_case& c = GetParam();
    const picture want(c.width, c.height);
    picture got = want;
    got.fill(c.x, c.y, c.x, c.y, red);
    // Later pixels differing too must not change which one is named.
    got.fill(c.width - 1, c.height - 1, c.width - 1, c.height - 1, blue);
    const ::testing::AssertionResult result = same_picture(got, want);
    ASSERT_FALSE(result);
    EXPECT_EQ(std::string(result.message()), "first difference at (" + std::to_string(c.x) + ", " +
                                                 std::to_string(c.y) + ")" + c.says +
                                                 ": (255, 0, 0), expected (0, 0, 0)");
}

std::string in(const std::string& element) {
    return " in " + element;
}

INSTANTIATE_TEST_SUITE_P(
    PictureCheck, Difference,
    ::testing::Values(
        difference_case{"first_cell", window_width, window_height, cell_left(0), cell_top(0),
                        in("cell 0, 0")},
        difference_case{"inside_a_cell", window_width, window_height, cell_left(3) + 3,
                        cell_top(0) + cell_size - 1, in("cell 3, 0")},
        difference_case{
            "last_cell", window_width, window_height, cell_left(last_column) + cell_size - 1,
            cell_top(last_row) + cell_size - 1,
            in("cell " + std::to_string(last_column) + ", " + std::to_string(last_row))},
        difference_case{"turn_line", window_width, window_height, turn_line_rect.x,
                        turn_line_rect.y, in("the turn line")},
        // Where the two lines overlap, the result line is drawn last and shows.
        difference_case{"result_line_over_the_turn_line", window_width, window_height,
                        result_line_rect.x + 1, result_line_rect.y, in("the result line")},
        difference_case{"result_line", window_width, window_height,
                        result_line_rect.x + result_line_rect.sx - 1,
                        result_line_rect.y + result_line_rect.sy - 1, in("the result line")},
        difference_case{"button", window_width, window_height, restart_button_rect.x,
                        restart_button_rect.y + restart_button_rect.sy - 1,
                        in("the RESTART button")},
        difference_case{"above_the_grid", window_width, window_height, 0, board_top - 1,
                        in("the strip above the grid")},
        difference_case{"below_the_grid", window_width, window_height, window_width - 1,
                        cell_top(board_rows), in("the strip below the grid")},
        // A window enlarged by a factor: the element of the window pixel its block shows.
        difference_case{"cell_at_factor_2", 2 * window_width, 2 * window_height,
                        2 * cell_left(4) + 1, 2 * cell_top(1) + 1,
                        in("cell 4, 1") + " (window pixel " + std::to_string(cell_left(4)) + ", " +
                            std::to_string(cell_top(1)) + ")"},
        // Pictures of other sizes are not the game's window: coordinates alone.
        difference_case{"another_picture", 45, 6, 7, 2, ""},
        difference_case{"window_width_but_not_its_height", window_width, 6, 7, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
