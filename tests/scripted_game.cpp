// A whole scripted game through the real event loop on the dummy driver, for memcheck:
// a win, the result, a restart, a few moves and Escape. Exits 0 when the last frame is
// the expected one.
#include "game_support.hpp"
#include "myapplication.hpp"

int main() {
    MyApplication app;
    push_motion(inside_x, inside_y);
    for (int k = 0; k < 4; ++k) {
        push_click(cell_x(k), cell_y(k));
        push_click(cell_x(k + 1), cell_y(k));
    }
    push_click(cell_x(4), cell_y(4)); // five down to the right
    push_key_press(SDLK_a, 'a');
    push_click(restart_x, restart_y);
    push_click(cell_x(10), cell_y(10));
    push_press(3, cell_x(11), cell_y(11));
    push_key(SDLK_ESCAPE, 27, true);
    app.Run();
    rows want = empty_board();
    want[10][10] = 'X';
    return same_picture(screen(), frame(want, "Player 2's turn")) ? 0 : 1;
}
