// The game application through the real event loop: the board as its only widget and
// the press that is lost until the pointer has been inside the board's rectangle.
#include "game_support.hpp"
#include "myapplication.hpp"

using namespace genv;

namespace {

void escape() {
    push_key(SDLK_ESCAPE, 27, true);
}

struct GameApp : ::testing::Test {
    void SetUp() override { turn = 0; }
};

TEST_F(GameApp, window_stays_black_until_the_first_event) {
    MyApplication app;
    escape();
    app.Run();
    EXPECT_TRUE(same_picture(screen(), picture(window_width, window_height)));
}

TEST_F(GameApp, first_event_shows_the_whole_game_even_outside_the_board) {
    MyApplication app;
    push_motion(10, 10);
    escape();
    app.Run();
    EXPECT_TRUE(same_picture(screen(), frame(empty_board(), "Player 1's turn")));
}

TEST_F(GameApp, press_in_the_left_columns_is_lost_until_the_pointer_was_inside) {
    MyApplication app;
    push_motion(cell_x(0), cell_y(0));
    push_click(cell_x(0), cell_y(0));                // left of the board's rectangle
    push_click(cell_x(1), cell_y(last_row));         // bottom row: still outside
    push_motion(focus_rect.x + 1, focus_rect.y + 1); // the rectangle's first inside pixel
    push_click(cell_x(0), cell_y(0));
    push_click(cell_x(1), cell_y(last_row));
    escape();
    app.Run();
    rows want = empty_board();
    want[0][0] = 'X';
    want[last_row][1] = 'O';
    EXPECT_TRUE(same_picture(screen(), frame(want, "Player 1's turn")));
}

TEST_F(GameApp, rectangle_edges_do_not_give_the_board_the_focus) {
    MyApplication app;
    const layout_rect& f = focus_rect;
    push_motion(f.x, inside_y);                      // left edge line
    push_motion(inside_x, f.y);                      // top edge line
    push_motion(inside_x, f.y + f.sy);               // bottom edge line
    push_click(cell_x(focus_margin - 1), cell_y(5)); // a column left of the rectangle
    push_click(cell_x(8), cell_y(last_row));         // the bottom row: below it
    escape();
    app.Run();
    EXPECT_TRUE(same_picture(screen(), frame(empty_board(), "Player 1's turn")));
}

TEST_F(GameApp, game_played_through_the_loop) {
    MyApplication app;
    push_motion(inside_x, inside_y);
    for (int k = 0; k < 4; ++k) {
        push_click(cell_x(k), cell_y(10));
        push_click(cell_x(k), cell_y(11));
    }
    push_click(cell_x(4), cell_y(10));
    escape();
    app.Run();
    rows want = empty_board();
    want[10].replace(0, 5, "XXXXX");
    want[11].replace(0, 4, "OOOO");
    EXPECT_TRUE(same_picture(screen(), frame(want, "GAME OVER", "Player 1 won", red)));
}

} // namespace
