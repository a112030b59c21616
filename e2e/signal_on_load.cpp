// A library that sends its process SIGTERM from its own initialiser, loaded into the game
// with LD_PRELOAD: a signal that arrives while the libraries start, before the game's
// own start-up code runs. Used by the end-to-end lifecycle tests.
#include <csignal>
#include <unistd.h>

namespace {

__attribute__((constructor)) void terminate_self() {
    kill(getpid(), SIGTERM);
}

} // namespace
