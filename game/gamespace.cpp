// The game's board, lines and RESTART button, built from the layout, and the rules that
// decide a win or a draw after each move. MyApplication registers one.
#include "gamespace.hpp"

using namespace genv;

unsigned int turn;

// The grid's rows are offset by the first argument, not the second; the board's own
// rectangle serves only the application's focus rule. The labels and the button sit at
// fixed places in the window.
GameSpace::GameSpace(int x, int y, int sx, int sy)
    : Widget(x, y, sx, sy), winner(0), gameOver(false) {
    for (int i = 0; i < board_cells; ++i) {
        const int c = i % board_columns, r = i / board_columns;
        gameMap[c][r] = new Field(cell_size * c, x + cell_size * r, cell_size, cell_size);
    }
    const layout_rect t = turn_line_rect, w = result_line_rect, b = restart_button_rect;
    actualPlayer = new Label(t.x, t.y, t.sx, t.sy, "Player 1's turn", 255, 255, 255);
    winnerIndicator = new Label(w.x, w.y, w.sx, w.sy, "", 255, 255, 255);
    retryButton = new Button(b.x, b.y, b.sx, b.sy, "RESTART", [this] { restartGame(); });
}

void GameSpace::draw() const {
    for (int i = 0; i < board_cells; ++i) {
        gameMap[i % board_columns][i / board_columns]->draw();
    }
    actualPlayer->draw();
    winnerIndicator->draw();
    retryButton->draw();
}

void GameSpace::handle(event ev) {
    if (!gameOver) {
        for (int i = 0; i < board_cells; ++i) {
            gameMap[i % board_columns][i / board_columns]->handle(ev);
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
// at its top (for rows its left) end and failing at its first cell of another owner. Along
// each axis a line runs on it starts at most line_to_win - 1 cells before the grid's far
// edge, so that its last cell lies on the grid and no line wraps round an edge.
bool GameSpace::hasWon(unsigned int player) {
    constexpr int last_c = board_columns - line_to_win, last_r = board_rows - line_to_win;
    for (int i = 0; i <= last_c; ++i) {
        for (int j = 0; j < board_rows; ++j) {
            int k = 0;
            while (k < line_to_win && gameMap[i + k][j]->getPlayer() == player) {
                ++k;
            }
            if (k == line_to_win) {
                return true;
            }
        }
    }
    for (int i = 0; i < board_columns; ++i) {
        for (int j = 0; j <= last_r; ++j) {
            int k = 0;
            while (k < line_to_win && gameMap[i][j + k]->getPlayer() == player) {
                ++k;
            }
            if (k == line_to_win) {
                return true;
            }
        }
    }
    for (int i = 0; i <= last_c; ++i) {
        for (int j = 0; j <= last_r; ++j) {
            int k = 0;
            while (k < line_to_win && gameMap[i + k][j + k]->getPlayer() == player) {
                ++k;
            }
            if (k == line_to_win) {
                return true;
            }
        }
    }
    for (int i = 0; i <= last_c; ++i) {
        for (int j = 0; j <= last_r; ++j) {
            int k = 0;
            while (k < line_to_win &&
                   gameMap[board_columns - 1 - i - k][j + k]->getPlayer() == player) {
                ++k;
            }
            if (k == line_to_win) {
                return true;
            }
        }
    }
    return false;
}

bool GameSpace::filledCheck() {
    int marked = 0;
    for (int i = 0; i < board_columns; ++i) {
        for (int j = 0; j < board_rows; ++j) {
            if (gameMap[i][j]->getPlayer() != 0) {
                ++marked;
            }
        }
    }
    return marked == board_cells;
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
    for (int c = 0; c < board_columns; ++c) {
        for (int r = 0; r < board_rows; ++r) {
            gameMap[c][r]->resetField();
        }
    }
    gameOver = false;
    winner = 0;
    winnerIndicator->changeLabelText("");
    actualPlayer->changeLabelText("Player 1's turn");
    turn = 0;
}
