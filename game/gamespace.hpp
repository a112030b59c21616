// The game itself: the grid of cells, the turn line, the result line and the
// RESTART button, with the end-of-game rules. The game application registers one.
#pragma once

#include "button.hpp"
#include "field.hpp"
#include "label.hpp"
#include "layout.hpp"
#include "widget.hpp"

class GameSpace : public Widget {
    // Column first: gameMap[c][r] is the cell in column c, row r (tests' boards are
    // written the other way round, board[r][c]).
    Field* gameMap[board_columns][board_rows];
    Label* actualPlayer;
    Label* winnerIndicator;
    Button* retryButton;
    int winner;
    bool gameOver;

  public:
    GameSpace(int x, int y, int sx, int sy);
    void draw() const override;
    void handle(genv::event ev) override;
    bool hasWon(unsigned int player);
    bool filledCheck();
    void setWinner(int player);
    void changeActualPlayer();
    void restartGame();
};
