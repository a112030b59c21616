// Helpers for the game's tests: the events a player makes, boards placed from ASCII rows
// and read back from the window.
#pragma once

#include "board.hpp"
#include "field.hpp"
#include "gamespace.hpp"
#include "support.hpp"

#include <string>
#include <vector>

inline genv::event press_at(int x, int y, int button = genv::btn_left) {
    return genv::event{0, x, y, button, 0, genv::ev_mouse};
}
inline genv::event release_at(int x, int y) {
    return press_at(x, y, -genv::btn_left);
}
inline genv::event motion_at(int x, int y) {
    return press_at(x, y, 0);
}
inline genv::event key_event(int code) {
    return genv::event{code, 0, 0, 0, 0, genv::ev_key};
}

// Marks every cell of `board` by a left press, choosing the owner through `turn`.
void place(GameSpace& game, const rows& board);
// The owners as the window shows them after the board is drawn.
rows shown(GameSpace& game);
// Draws the game and presents it.
void draw(GameSpace& game);
