// Runs a command with a private Xvfb as its display, for programs that need a real X
// server but start none themselves (make bench runs the presenting benchmark this way).
// Usage: with_xvfb [--screen WIDTHxHEIGHT] COMMAND [ARGUMENT...]; exits with its status.
#include "xdriver.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int width = 1024, height = 768, first = 1;
    if (argc > 2 && std::string(argv[1]) == "--screen") {
        if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "with_xvfb: a screen is WIDTHxHEIGHT, not %s\n", argv[2]);
            return 2;
        }
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: with_xvfb [--screen WIDTHxHEIGHT] COMMAND [ARGUMENT...]\n");
        return 2;
    }
    xvfb server(width, height);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", server.display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
