// A library loaded into the game with LD_PRELOAD that leaves errno at ENOMEM after every
// poll that succeeds, as a successful call may: what errno holds when a connection breaks
// then says nothing about memory. Used by the end-to-end lifecycle tests.
#include <cerrno>
#include <dlfcn.h>
#include <poll.h>

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    using poll_function = int (*)(struct pollfd*, nfds_t, int);
    static const auto real = reinterpret_cast<poll_function>(dlsym(RTLD_NEXT, "poll"));
    const int ready = real(fds, n, timeout);
    if (ready > 0) {
        errno = ENOMEM;
    }
    return ready;
}
