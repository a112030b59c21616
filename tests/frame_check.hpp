// The game fuzzer's check of a presented frame against the frame the game's state should
// show, quick enough to run after every event. Used by the game fuzz target and its test.
#pragma once

#include "board.hpp"

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

class frame_check {
  public:
    // Empty when surface `s`, of the window's size, shows the frame of `board` and `strip`;
    // otherwise the first difference: the part of the frame and the element of the layout
    // that hold it, its position and both colours, and whether the frame drawn whole from
    // the same state shows it too.
    std::string differences(SDL_Surface* s, const rows& board, const top_strip& strip);

  private:
    // The parts of the expected frame in the surface's pixel format, row by row, each kept
    // under everything it is drawn from.
    const std::vector<Uint32>& strip_pixels(SDL_Surface* s, const top_strip& strip);
    const std::vector<Uint32>& cell_pixels(SDL_Surface* s, int c, int r, char owner);
    // Pixels of the scratch picture, which the parts are drawn on, on black.
    void blank_scratch(int x0, int y0, int w, int h);
    std::vector<Uint32> raw(SDL_Surface* s, int x0, int y0, int w, int h) const;

    std::map<std::string, std::vector<Uint32>> strips_;
    // By cell, then by owner: '.', 'X', 'O' and any other.
    std::vector<std::vector<Uint32>> cells_ = std::vector<std::vector<Uint32>>(board_cells * 4);
    std::vector<Uint32> black_row_;
    picture scratch_;
};
