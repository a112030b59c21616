// How the output stream judges the pixel format of the surface SDL hands it: where each
// colour channel lies for the canvas to draw in, or that the kit cannot show exact colours
// on it. Internal to the kit.
#pragma once

#include "canvas.hpp"

#include <SDL.h>

namespace genv {

// Fills `layout` from a format of four bytes a pixel, without a palette, whose red, green
// and blue masks are each 8 to 16 contiguous bits, anywhere in the pixel, apart from each
// other. False for any other format, on which the kit cannot draw exactly.
bool layout_of(const SDL_PixelFormat& format, pixel_layout& layout);

} // namespace genv
