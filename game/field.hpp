// One square of the game board: remembers its owner, paints itself in the owner's
// colour, and is taken by the player to move on a left-button press. Used by GameSpace.
#pragma once

#include "widget.hpp"

// Marks made since start or the last restart; its parity says who moves next.
// Defined with the board.
extern unsigned int turn;

class Field : public Widget {
    int player;

  public:
    Field(int x, int y, int sx, int sy);
    void draw() const override;
    void handle(genv::event ev) override;
    virtual unsigned int getPlayer();
    virtual void resetField();
};
