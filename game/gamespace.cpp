#include "gamespace.hpp"

using namespace genv;

unsigned int turn;

// The grid's rows are offset by the first argument, not the second; the board's own
// rectangle serves only the application's focus rule. The labels and the button sit at
// fixed places in the window.
GameSpace::GameSpace(int x, int y, int sx, int sy)
    : Widget(x, y, sx, sy), winner(0), gameOver(false) {
    for (int i = 0; i < 400; ++i) {
        const int c = i % 20, r = i / 20;
        gameMap[c][r] = new Field(30 * c, x + 30 * r, 30, 30);
    }
    actualPlayer = new Label(240, 10, 125, 30, "Player 1's turn", 255, 255, 255);
    winnerIndicator = new Label(240, 30, 125, 30, "", 255, 255, 255);
    retryButton = new Button(540, 20, 60, 30, "RESTART", [this] { restartGame(); });
}

void GameSpace::draw() const {
    for (int i = 0; i < 400; ++i) {
        gameMap[i % 20][i / 20]->draw();
    }
    actualPlayer->draw();
    winnerIndicator->draw();
    retryButton->draw();
}

void GameSpace::handle(event ev) {
    if (!gameOver) {
        for (int i = 0; i < 400; ++i) {
            gameMap[i % 20][i / 20]->handle(ev);
        }
        if (hasWon(1)) {
            setWinner(1);
        }
        if (hasWon(2)) {
            setWinner(2);
        }
        if (filledCheck()) {
            gameOver = true;
        }
        changeActualPlayer();
    } else {
        // The result shows from the event after the one that ended the game.
        if (winner == 0) {
            winnerIndicator->setColor(255, 255, 255);
            winnerIndicator->changeLabelText("DRAW");
        }
        if (winner == 1) {
            winnerIndicator->setColor(255, 0, 0);
            winnerIndicator->changeLabelText("Player 1 won");
        }
        if (winner == 2) {
            winnerIndicator->setColor(0, 0, 255);
            winnerIndicator->changeLabelText("Player 2 won");
        }
    }
    retryButton->handle(ev);
}

// Four scans (horizontal, vertical, down-right, down-left), each candidate line starting
// at its top (for rows its left) end and failing at its first cell of another owner.
bool GameSpace::hasWon(unsigned int player) {
    for (int i = 0; i <= 15; ++i) {
        for (int j = 0; j <= 19; ++j) {
            int k = 0;
            while (k < 5 && gameMap[i + k][j]->getPlayer() == player) {
                ++k;
            }
            if (k == 5) {
                return true;
            }
        }
    }
    for (int i = 0; i <= 19; ++i) {
        for (int j = 0; j <= 15; ++j) {
            int k = 0;
            while (k < 5 && gameMap[i][j + k]->getPlayer() == player) {
                ++k;
            }
            if (k == 5) {
                return true;
            }
        }
    }
    for (int i = 0; i <= 15; ++i) {
        for (int j = 0; j <= 15; ++j) {
            int k = 0;
            while (k < 5 && gameMap[i + k][j + k]->getPlayer() == player) {
                ++k;
            }
            if (k == 5) {
                return true;
            }
        }
    }
    for (int i = 0; i <= 15; ++i) {
        for (int j = 0; j <= 15; ++j) {
            int k = 0;
            while (k < 5 && gameMap[19 - i - k][j + k]->getPlayer() == player) {
                ++k;
            }
            if (k == 5) {
                return true;
            }
        }
    }
    return false;
}

bool GameSpace::filledCheck() {
    int marked = 0;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            if (gameMap[i][j]->getPlayer() != 0) {
                ++marked;
            }
        }
    }
    return marked == 400;
}

void GameSpace::setWinner(int player) {
    winner = player;
    gameOver = true;
}

void GameSpace::changeActualPlayer() {
    if (gameOver) {
        actualPlayer->changeLabelText("GAME OVER");
    } else if (turn % 2 == 1) {
        actualPlayer->changeLabelText("Player 2's turn");
    } else {
        actualPlayer->changeLabelText("Player 1's turn");
    }
}

void GameSpace::restartGame() {
    for (int c = 0; c < 20; ++c) {
        for (int r = 0; r < 20; ++r) {
            gameMap[c][r]->resetField();
        }
    }
    gameOver = false;
    winner = 0;
    winnerIndicator->changeLabelText("");
    actualPlayer->changeLabelText("Player 1's turn");
    turn = 0;
}
