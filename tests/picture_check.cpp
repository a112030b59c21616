// The pictures' comparison for GoogleTest tests, declared in picture_check.hpp.
#include "picture_check.hpp"

#include "layout.hpp"

namespace {

// The far edges are exclusive: a rectangle at x 10 with sx 5 holds columns 10 to 14.
bool holds(const layout_rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.sx && y >= r.y && y < r.y + r.sy;
}

// The whole factor at which a picture of this size shows the game's window, or 0.
int window_factor(int width, int height) {
    // The division drops any remainder, so the products below must give back both sizes exactly; a
    // window-wide picture only 6 rows high gets 0.
    const int f = width / window_width;
    return f > 0 && width == f * window_width && height == f * window_height ? f : 0;
}

} // namespace

std::string layout_element_at(int x, int y) {
    // The bounds are checked before dividing, since -1 / cell_size truncates to 0 and would pass
    // for column 0.
    if (y >= board_top && y < board_top + grid_height && x >= 0 && x < grid_width) {
        return "cell " + std::to_string(x / cell_size) + ", " +
               std::to_string((y - board_top) / cell_size);
    }
    // The first match wins, so this test must stay ahead of the turn line's for the overlap to be
    // named correctly.
    if (holds(result_line_rect, x, y)) {
        return "the result line";
    }
    if (holds(turn_line_rect, x, y)) {
        return "the turn line";
    }
    if (holds(restart_button_rect, x, y)) {
        return "the RESTART button";
    }
    // Only y decides here.
    return y < board_top ? "the strip above the grid" : "the strip below the grid";
}

::testing::AssertionResult same_picture(const picture& got, const picture& want) {
    // Sizes come first because at() checks no bounds and the loops index both pictures by got's
    // size.
    if (got.width != want.width || got.height != want.height) {
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height
                                             << ", expected " << want.width << "x" << want.height;
    }
    const int factor = window_factor(got.width, got.height);
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.at(x, y) != want.at(x, y)) {
                auto failure = ::testing::AssertionFailure()
                               << "first difference at (" << x << ", " << y << ")";
                if (factor > 0) {
                    // Dividing maps a whole block to one window pixel: at factor 2, columns 8 and
                    // 9 both give 4.
                    failure << " in " << layout_element_at(x / factor, y / factor)
                            << (factor > 1 ? " (window pixel " + std::to_string(x / factor) + ", " +
                                                 std::to_string(y / factor) + ")"
                                           : "");
                }
                return failure << ": " << got.at(x, y) << ", expected " << want.at(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}
