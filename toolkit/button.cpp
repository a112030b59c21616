// A framed push button that runs its action on a left-button press and looks pressed
// until the next event; the game's RESTART button is one.
#include "button.hpp"

#include <utility>

using namespace genv;

Button::Button(int x, int y, int sx, int sy, std::string inputText, std::function<void()> action)
    : Widget(x, y, sx, sy), IncludedText(std::move(inputText)), actionToDo(std::move(action)),
      push(false) {}

void Button::draw() const {
    gout << move_to(_x, _y) << color(255, 255, 255) << box(_size_x, _size_y);
    gout << move_to(_x + 1, _y + 1) << (push ? color(255, 0, 0) : color(0, 0, 0))
         << box(_size_x - 2, _size_y - 2);
    gout << move_to(_x + 2, _y + 20) << color(255, 255, 255) << text(IncludedText);
}

void Button::handle(event ev) {
    push = false;
    if (ev.type == ev_mouse && is_selected(ev.pos_x, ev.pos_y) && ev.button == btn_left) {
        push = true;
        // An empty action would throw std::bad_function_call; such a button only
        // shows the press.
        if (actionToDo) {
            actionToDo();
        }
    }
}
