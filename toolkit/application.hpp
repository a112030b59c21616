// The program object: window size, registered widgets, focus, and the one event loop.
// A concrete application derives from it and registers its widgets in its constructor.
#pragma once

#include "widget.hpp"

#include <cstdint>
#include <vector>

class Application {
  protected:
    std::uint32_t XX;
    std::uint32_t YY;
    // Index into widgets of the widget that receives events; all ones means none.
    std::uint32_t focus;
    std::vector<Widget*> widgets;

  public:
    Application();
    void addWidget(Widget* w);
    virtual void Run();
};
