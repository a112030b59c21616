// Preloaded into the game by the end-to-end tests: from SIGUSR1 on, the next event libxcb
// hands Xlib is met as libX11 meets one numbered ahead of every request sent, from a broken
// server or link: it prints why on standard error and aborts, there and then.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

volatile std::sig_atomic_t armed = 0;

void arm(int) {
    armed = 1;
}

__attribute__((constructor)) void wait_for_the_signal() {
    std::signal(SIGUSR1, arm);
}

} // namespace

extern "C" xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c) {
    using poll = xcb_generic_event_t* (*)(xcb_connection_t*);
    static const auto real = reinterpret_cast<poll>(::dlsym(RTLD_NEXT, "xcb_poll_for_event"));
    xcb_generic_event_t* e = real(c);
    if (e != nullptr && armed) {
        std::fprintf(stderr, "[xcb] Unknown sequence number while processing queue\n"
                             "[xcb] Aborting, sorry about that.\n");
        std::abort();
    }
    return e;
}
