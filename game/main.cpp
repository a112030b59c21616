// The program's entry: the game application runs until its window closes or Escape ends it.
#include "myapplication.hpp"

// Exit status 1 when the window could not be opened, else 0 however the loop ended.
int main() {
    MyApplication myApplication;
    myApplication.Run();
    return genv::gout ? 0 : 1;
}
