#include "myapplication.hpp"

#include "gamespace.hpp"

// The board's rectangle (60, 0, 600, 600) decides only where it takes the focus; its
// cells fill the window from the left edge, 60 pixels below the top.
MyApplication::MyApplication() {
    addWidget(new GameSpace(60, 0, 600, 600));
}
