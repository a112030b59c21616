// One line of coloured text on a black panel, changed at run time by its owner.
// The game's turn line and result line are labels.
#pragma once

#include "widget.hpp"

#include <string>

class Label : public Widget {
    std::string IncludedText;
    unsigned r;
    unsigned g;
    unsigned b;

  public:
    Label(int x, int y, int sx, int sy, std::string inputText, unsigned _r, unsigned _g,
          unsigned _b);
    void draw() const override;
    void handle(genv::event ev) override;
    virtual void changeLabelText(std::string newText);
    virtual void setColor(unsigned _r, unsigned _g, unsigned _b);
};
