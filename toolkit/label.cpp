// One line of coloured text on a black panel; the game's turn and result lines.
#include "label.hpp"

#include <utility>

using namespace genv;

Label::Label(int x, int y, int sx, int sy, std::string inputText, unsigned _r, unsigned _g,
             unsigned _b)
    : Widget(x, y, sx, sy), IncludedText(std::move(inputText)), r(_r), g(_g), b(_b) {}

// The panel leaves a one-pixel ring of the rectangle untouched; the text is not clipped.
void Label::draw() const {
    gout << move_to(_x + 1, _y + 1) << color(0, 0, 0) << box(_size_x - 2, _size_y - 2);
    gout << move_to(_x + 2, _y + 20) << color(int(r), int(g), int(b)) << text(IncludedText);
}

void Label::handle(event) {}

void Label::changeLabelText(std::string newText) {
    IncludedText = std::move(newText);
}

void Label::setColor(unsigned _r, unsigned _g, unsigned _b) {
    r = _r;
    g = _g;
    b = _b;
}
