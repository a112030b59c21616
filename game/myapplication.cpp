// The game application's constructor: a window of the layout's size with the board as its
// only widget.
#include "myapplication.hpp"

#include "gamespace.hpp"
#include "layout.hpp"

// The window is the layout's size. The board's rectangle decides only where it takes the
// focus; its cells fill the window from the left edge, board_top pixels below the top.
MyApplication::MyApplication() {
    XX = window_width;
    YY = window_height;
    addWidget(new GameSpace(focus_rect.x, focus_rect.y, focus_rect.sx, focus_rect.sy));
}
