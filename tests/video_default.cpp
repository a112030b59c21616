// Makes SDL's dummy video driver the default of the unit-test programs, so that one run by
// hand (a single test, or the list of them) needs no display and no setting of its own.
#include <cstdlib>

namespace {

// The kit starts SDL while static objects are made, before main, and its own default is
// the X11 driver; this runs before every such object. A driver the developer chose stays.
// GDK_SCALE is the desktop's setting, not the test's: the tests that need a factor set it.
__attribute__((constructor(101))) void default_to_dummy_video() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || *driver == '\0') {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    ::unsetenv("GDK_SCALE");
}

} // namespace
