// One square of the board: its owner, its painting in the owner's colour, and its taking
// on a left-button press. GameSpace holds a grid of them.
#include "field.hpp"

using namespace genv;

Field::Field(int x, int y, int sx, int sy) : Widget(x, y, sx, sy), player(0) {}

void Field::draw() const {
    gout << move_to(_x, _y) << color(255, 255, 255) << box(_size_x, _size_y);
    gout << move_to(_x + 1, _y + 1);
    if (player == 1) {
        gout << color(255, 0, 0);
    } else if (player == 2) {
        gout << color(0, 0, 255);
    } else {
        gout << color(0, 0, 0);
    }
    gout << box(_size_x - 2, _size_y - 2);
}

void Field::handle(event ev) {
    if (ev.type == ev_mouse && is_selected(ev.pos_x, ev.pos_y) && ev.button == btn_left &&
        player == 0) {
        player = turn % 2 == 1 ? 2 : 1;
        ++turn;
    }
}

unsigned int Field::getPlayer() {
    return unsigned(player);
}

void Field::resetField() {
    player = 0;
}
