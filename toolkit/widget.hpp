// Base of everything on screen: a fixed rectangle with a strict hit test and virtual
// draw and event hooks. The label, the button, the board and its cells derive from it.
#pragma once

#include "graphics.hpp"

class Widget {
  protected:
    int _x;
    int _y;
    int _size_x;
    int _size_y;

  public:
    Widget(int x, int y, int sx, int sy);
    virtual bool is_selected(int mouse_x, int mouse_y) const;
    virtual void draw() const;
    virtual void handle(genv::event ev);
};
