// Preloaded into the game by the end-to-end tests: from SIGUSR1 on, every allocation of
// libxcb's own fails, as when memory runs out while libxcb reads what the server sent.
#include <dlfcn.h>

#include <csignal>
#include <cstddef>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

volatile std::sig_atomic_t failing = 0;

void start_failing(int) {
    failing = 1;
}

__attribute__((constructor)) void wait_for_the_signal() {
    std::signal(SIGUSR1, start_failing);
}

bool in_libxcb(void* code) {
    Dl_info info;
    return ::dladdr(code, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libxcb.so") != nullptr;
}

} // namespace

extern "C" void* malloc(std::size_t size) {
    if (failing && in_libxcb(__builtin_return_address(0))) {
        return nullptr;
    }
    return __libc_malloc(size);
}
