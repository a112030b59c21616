// Generates the desktop icons from the game's own drawing: a corner of the board with a
// winning diagonal, drawn by the real cells on the dummy driver and scaled.
// Usage (from the build tree): SDL_VIDEODRIVER=dummy ./tools/make_icons <data/icons dir>
#include "gamespace.hpp"
#include "graphics.hpp"
#include "picture.hpp"
#include "support.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>

using namespace genv;

namespace {

picture crop(const picture& from, int x0, int y0, int size) {
    picture p(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            p.pixels[std::size_t(y) * size + x] = from.at(x0 + x, y0 + y);
        }
    }
    return p;
}

// Area-averaging scale: each target pixel is the mean of the source pixels it covers.
picture scale(const picture& src, int size) {
    picture out(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx0 = x * src.width / size, sx1 = (x + 1) * src.width / size;
            const int sy0 = y * src.height / size, sy1 = (y + 1) * src.height / size;
            long r = 0, g = 0, b = 0, n = 0;
            for (int sy = sy0; sy < std::max(sy1, sy0 + 1); ++sy) {
                for (int sx = sx0; sx < std::max(sx1, sx0 + 1); ++sx) {
                    const rgb c = src.at(sx, sy);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++n;
                }
            }
            out.pixels[std::size_t(y) * size + x] = {int(r / n), int(g / n), int(b / n)};
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "data/icons";
    if (!gout.open(600, 700)) {
        return 1;
    }
    GameSpace game(60, 0, 600, 600);
    // Red's five down to the right, blue's answers beside it, on a 5 x 5 corner.
    const int moves[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 3}, {3, 3}, {4, 2}, {4, 4}};
    for (const auto& m : moves) {
        game.handle(event{0, 30 * m[0] + 15, 75 + 30 * m[1], btn_left, 0, ev_mouse});
    }
    game.draw();
    gout << refresh;
    // 128 pixels from the grid's top-left corner: four cells and a part of the fifth, so
    // that 256 is an exact double and the smaller sizes are averaged down.
    const picture corner = crop(screen(), 0, 60, 128);
    for (int size : {48, 64, 128, 256}) {
        const std::string sub = dir + "/" + std::to_string(size) + "x" + std::to_string(size);
        ::mkdir(dir.c_str(), 0755);
        ::mkdir(sub.c_str(), 0755);
        if (!write_png(scale(corner, size), sub + "/gomoku.png")) {
            std::fprintf(stderr, "cannot write %s/gomoku.png\n", sub.c_str());
            return 1;
        }
    }
    return 0;
}
