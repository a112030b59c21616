// A framed push button that runs its action on a left-button press inside it and looks
// pressed until the next event. The game's RESTART button is one.
#pragma once

#include "widget.hpp"

#include <functional>
#include <string>

class Button : public Widget {
    std::string IncludedText;
    std::function<void()> actionToDo;
    bool push;

  public:
    Button(int x, int y, int sx, int sy, std::string inputText, std::function<void()> action);
    void draw() const override;
    void handle(genv::event ev) override;
};
