// Generates the desktop icons: five by five whole cells of the board in the game's colours,
// red's winning diagonal among blue's answers, laid out anew for each size so that every
// line and cell falls on whole pixels, plus the same drawing as a scalable SVG.
// Usage: make_icons <data/icons dir>
#include "picture.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int cells = 5;
// Which player holds each cell: 1 red, 2 blue, 0 empty.
constexpr int board[cells][cells] = {
    {1, 2, 0, 0, 0}, {0, 1, 2, 0, 0}, {0, 0, 1, 0, 2}, {2, 0, 0, 1, 0}, {0, 0, 0, 0, 1},
};

// The white grid lines: as in the game, about one fifteenth of a cell, at least a pixel.
int line_width(int size) {
    return size < 120 ? 1 : size < 200 ? 2 : 3;
}

// Where line i (0..cells) starts. The cells share the pixels left after the lines as evenly
// as whole pixels allow, so sizes not divisible by five keep the grid edge to edge.
int line_at(int i, int size) {
    return i * (size - line_width(size)) / cells;
}

rgb colour(int player) {
    return player == 1 ? red : player == 2 ? blue : black;
}

picture draw(int size) {
    const int line = line_width(size);
    picture p(size, size, white);
    for (int row = 0; row < cells; ++row) {
        for (int col = 0; col < cells; ++col) {
            p.fill(line_at(col, size) + line, line_at(row, size) + line, line_at(col + 1, size) - 1,
                   line_at(row + 1, size) - 1, colour(board[row][col]));
        }
    }
    return p;
}

std::string hex(rgb c) {
    char s[8];
    std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
    return s;
}

// The 256-pixel layout as rectangles in a 256-unit view box.
std::string svg() {
    const int size = 256, line = line_width(size);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                      "viewBox=\"0 0 256 256\">\n"
                      "  <rect width=\"256\" height=\"256\" fill=\"#ffffff\"/>\n";
    for (int row = 0; row < cells; ++row) {
        for (int col = 0; col < cells; ++col) {
            const int x = line_at(col, size) + line, y = line_at(row, size) + line;
            out += "  <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"" + std::to_string(line_at(col + 1, size) - x) + "\" height=\"" +
                   std::to_string(line_at(row + 1, size) - y) + "\" fill=\"" +
                   hex(colour(board[row][col])) + "\"/>\n";
        }
    }
    return out + "</svg>\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "data/icons";
    ::mkdir(dir.c_str(), 0755);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string sub = dir + "/" + std::to_string(size) + "x" + std::to_string(size);
        ::mkdir(sub.c_str(), 0755);
        if (!write_png(draw(size), sub + "/gomoku.png")) {
            std::fprintf(stderr, "cannot write %s/gomoku.png\n", sub.c_str());
            return 1;
        }
    }
    const std::string sub = dir + "/scalable";
    ::mkdir(sub.c_str(), 0755);
    std::ofstream(sub + "/gomoku.svg") << svg();
    return 0;
}
