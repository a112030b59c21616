// The pixel formats the kit draws on exactly, and the canvas layout each gives; the output
// stream asks here about every window SDL opens.
#include "surface_layout.hpp"

namespace genv {
namespace {

// One channel of a 32-bit TrueColor pixel: contiguous bits, 8 to 16 of them.
bool channel_of(Uint32 mask, int& shift, int& bits) {
    if (mask == 0) {
        return false;
    }
    shift = 0;
    while ((mask >> shift & 1) == 0) {
        ++shift;
    }
    bits = 0;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1) != 0) {
        ++bits;
    }
    return bits >= 8 && bits <= 16 && (mask >> shift) == (1u << bits) - 1;
}

} // namespace

bool layout_of(const SDL_PixelFormat& f, pixel_layout& layout) {
    return f.BytesPerPixel == 4 && f.palette == nullptr &&
           channel_of(f.Rmask, layout.r_shift, layout.r_bits) &&
           channel_of(f.Gmask, layout.g_shift, layout.g_bits) &&
           channel_of(f.Bmask, layout.b_shift, layout.b_bits) && (f.Rmask & f.Gmask) == 0 &&
           (f.Rmask & f.Bmask) == 0 && (f.Gmask & f.Bmask) == 0;
}

} // namespace genv
