// A small program of the kit alone for the end-to-end tests: opens a 200 x 100 window and
// prints every event record it reads, one line of six numbers each, until input ends.
// It draws a white box at each press, so that a test can see that it is running. With
// --icon it gives its window the pictures of probe_icon.hpp first; with --no-input it
// ends as soon as its window shows, never reading input.
#include "graphics.hpp"
#include "probe_icon.hpp"

#include <cstdio>
#include <cstring>

using namespace genv;

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--icon") == 0) {
        const icon_picture pictures[] = {
            {3, 2, probe_icon_3x2}, {0, 0, probe_icon_1x1}, {1, 1, probe_icon_1x1}};
        set_window_icon(pictures, 3);
    }
    if (!gout.open(200, 100)) {
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--no-input") == 0) {
        gout << refresh;
        return 0;
    }
    event ev{};
    while (gin >> ev) {
        std::printf("%d %d %d %d %d %d\n", ev.keycode, ev.pos_x, ev.pos_y, ev.button, ev.time,
                    ev.type);
        std::fflush(stdout);
        if (ev.type == ev_mouse && ev.button > 0) {
            gout << move_to(ev.pos_x, ev.pos_y) << box(3, 3) << refresh;
        }
    }
    std::printf("end\n");
    return 0;
}
