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
    push_click(cell_x(0), cell_y(0));  // x 15: left of the board's rectangle
    push_click(cell_x(1), cell_y(19)); // x 45, bottom row: still outside
    push_motion(61, 1);                // the rectangle's first inside pixel
    push_click(cell_x(0), cell_y(0));
    push_click(cell_x(1), cell_y(19));
    escape();
    app.Run();
    rows want = empty_board();
    want[0][0] = 'X';
    want[19][1] = 'O';
    EXPECT_TRUE(same_picture(screen(), frame(want, "Player 1's turn")));
}

TEST_F(GameApp, rectangle_edges_do_not_give_the_board_the_focus) {
    MyApplication app;
    push_motion(60, 300);              // left edge line
    push_motion(300, 0);               // top edge line
    push_motion(300, 600);             // bottom edge line
    push_click(cell_x(1), cell_y(5));  // column 1: left of the rectangle
    push_click(cell_x(8), cell_y(19)); // bottom row: below it
    escape();
    app.Run();
    EXPECT_TRUE(same_picture(screen(), frame(empty_board(), "Player 1's turn")));
}

TEST_F(GameApp, game_played_through_the_loop) {
    MyApplication app;
    push_motion(100, 100);
    for (int k = 0; k < 4; ++k) {
        push_click(cell_x(k), cell_y(10));
        push_click(cell_x(k), cell_y(11));
    }
    push_click(cell_x(4), cell_y(10));
    escape();
    app.Run();
    rows want = empty_board();
    want[10] = "XXXXX...............";
    want[11] = "OOOO................";
    EXPECT_TRUE(same_picture(screen(), frame(want, "GAME OVER", "Player 1 won", red)));
}

} // namespace
