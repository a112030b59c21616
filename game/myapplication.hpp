// The game application: the toolkit's application with the game board as its only
// widget. Built and run by main.
#pragma once

#include "application.hpp"

class MyApplication : public Application {
  public:
    MyApplication();
};
