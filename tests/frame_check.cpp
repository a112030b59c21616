// The game fuzzer's check of a presented frame, declared in frame_check.hpp: the top strip
// and each cell compared with pictures of them kept from earlier frames.
#include "frame_check.hpp"

#include "picture_check.hpp"
#include "support.hpp"

#include <cstring>
#include <sstream>

namespace {

// Every member of the strip is part of its key: a member added to top_strip stops the
// build here until the key holds it too.
std::string key_of(const top_strip& strip) {
    const auto& [turn_line, result, colour, pressed] = strip;
    // Newlines and commas keep neighbouring members apart. "GAME OVER", "Player 1 won", rgb{255,
    // 90, 0}, not pressed, gives the two texts on a line each, then "255,90,0-".
    return turn_line + '\n' + result + '\n' + std::to_string(colour.r) + ',' +
           std::to_string(colour.g) + ',' + std::to_string(colour.b) + (pressed ? "+" : "-");
}

rgb colour_of(SDL_Surface* s, Uint32 pixel) {
    Uint8 r, g, b;
    SDL_GetRGB(pixel, s->format, &r, &g, &b);
    return rgb{r, g, b};
}

// The first pixel of the w x h rectangle at x0, y0 where the surface differs from `want`,
// described as same_picture describes a difference; empty where none does.
std::string first_difference(SDL_Surface* s, int x0, int y0, int w, int h, const Uint32* want) {
    for (int y = 0; y < h; ++y) {
        // The pitch counts bytes and may exceed the width of a row, so the row is found through a
        // byte pointer and x0 is added only after the cast, in pixels. This needs a surface of 32
        // bits per pixel.
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                            (y0 + y) * s->pitch) +
                            x0;
        // Whole rows are compared first, so the slower search by pixel runs only in a row known to
        // differ.
        if (std::memcmp(row, want + std::size_t(y) * w, std::size_t(w) * 4) == 0) {
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const Uint32 expected = want[std::size_t(y) * w + x];
            if (row[x] != expected) {
                std::ostringstream out;
                out << "first difference at (" << x0 + x << ", " << y0 + y << ") in "
                    << layout_element_at(x0 + x, y0 + y) << ": " << colour_of(s, row[x])
                    << ", expected " << colour_of(s, expected);
                return out.str();
            }
        }
    }
    return "";
}

} // namespace

// Clears just the rectangle about to be drawn, because the scratch picture still holds earlier
// drawings there. It is allocated on first use, while its width is 0.
void frame_check::blank_scratch(int x0, int y0, int w, int h) {
    if (scratch_.width == 0) {
        scratch_ = picture(window_width, window_height);
    }
    scratch_.fill(x0, y0, x0 + w - 1, y0 + h - 1, black);
}

// Packs the rectangle with no padding between rows, which is why first_difference can index it as
// y * w + x. The surface supplies only the pixel format, and the kept pixels stay in that format
// for later calls.
std::vector<Uint32> frame_check::raw(SDL_Surface* s, int x0, int y0, int w, int h) const {
    std::vector<Uint32> out;
    out.reserve(std::size_t(w) * h);
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const rgb c = scratch_.at(x, y);
            out.push_back(SDL_MapRGB(s->format, Uint8(c.r), Uint8(c.g), Uint8(c.b)));
        }
    }
    return out;
}

// Draws a strip only the first time its key is seen. The reference returned stays valid when more
// strips are added, as a std::map does not move its elements.
const std::vector<Uint32>& frame_check::strip_pixels(SDL_Surface* s, const top_strip& strip) {
    const std::string key = key_of(strip);
    auto found = strips_.find(key);
    if (found == strips_.end()) {
        blank_scratch(0, 0, window_width, board_top);
        draw_top_strip(scratch_, strip);
        found = strips_.emplace(key, raw(s, 0, 0, window_width, board_top)).first;
    }
    return found->second;
}

const std::vector<Uint32>& frame_check::cell_pixels(SDL_Surface* s, int c, int r, char owner) {
    const int kind = owner == '.' ? 0 : owner == 'X' ? 1 : owner == 'O' ? 2 : 3;
    // Four slots per cell, in row order: 'X' in column 3 of row 0 is at (0 + 3) * 4 + 1 = 13. An
    // empty slot means not drawn yet.
    std::vector<Uint32>& kept = cells_[std::size_t((r * board_columns + c) * 4 + kind)];
    if (kept.empty()) {
        blank_scratch(cell_left(c), cell_top(r), cell_size, cell_size);
        draw_cell(scratch_, c, r, owner);
        kept = raw(s, cell_left(c), cell_top(r), cell_size, cell_size);
    }
    return kept;
}

// Checks the strip, then the cells in row order, then the rows below the board, stopping at the
// first difference. Each cell is searched in full before the next, so a difference low in one cell
// is reported ahead of one higher up in the cell to its right.
std::string frame_check::differences(SDL_Surface* s, const rows& board, const top_strip& strip) {
    std::string found =
        first_difference(s, 0, 0, window_width, board_top, strip_pixels(s, strip).data());
    for (int r = 0; r < board_rows && found.empty(); ++r) {
        for (int c = 0; c < board_columns && found.empty(); ++c) {
            const char owner = cell_at(board, c, r);
            found = first_difference(s, cell_left(c), cell_top(r), cell_size, cell_size,
                                     cell_pixels(s, c, r, owner).data());
        }
    }
    // One black row serves for every row below the board, as they are compared one at a time.
    if (black_row_.empty()) {
        black_row_.assign(std::size_t(window_width), SDL_MapRGB(s->format, 0, 0, 0));
    }
    for (int y = cell_top(board_rows); y < window_height && found.empty(); ++y) {
        found = first_difference(s, 0, y, window_width, 1, black_row_.data());
    }
    if (found.empty()) {
        return found;
    }
    // Drawing the whole frame is slow, so it is done only after a part has differed. If it then
    // agrees with the screen, the kept part is what is out of step.
    const auto whole = same_picture(
        screen(), frame(board, strip.turn_line, strip.result, strip.result_colour, strip.pressed));
    return found + (whole ? "; the frame drawn whole from the same state shows no difference: "
                            "a part of it is drawn from something the parts leave out"
                          : "; against the frame drawn whole: " + std::string(whole.message()));
}
