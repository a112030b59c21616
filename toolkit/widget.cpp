// The base of everything on screen: a fixed rectangle with a strict hit test and empty
// draw and event hooks for the label, the button, the board and its cells to fill.
#include "widget.hpp"

Widget::Widget(int x, int y, int sx, int sy) : _x(x), _y(y), _size_x(sx), _size_y(sy) {}

// Both edges of each axis lie outside. The far edges are summed in 64 bits: in 32 bits a
// rectangle reaching past INT_MAX would overflow, which is undefined; every sum that fits
// gives the same answer as the 32-bit comparison.
bool Widget::is_selected(int mouse_x, int mouse_y) const {
    return _x < mouse_x && mouse_x < static_cast<long long>(_x) + _size_x && _y < mouse_y &&
           mouse_y < static_cast<long long>(_y) + _size_y;
}

void Widget::draw() const {}

void Widget::handle(genv::event) {}
