// How GDK_SCALE and the room the window appears in give the factor the output stream opens
// the window at.
#include "window_scale.hpp"

namespace genv {

int asked_scale(const char* gdk_scale) {
    // Only a single digit counts: signs, spaces, fractions and long strings all mean 1.
    if (gdk_scale != nullptr && gdk_scale[0] >= '2' && gdk_scale[0] <= '8' &&
        gdk_scale[1] == '\0') {
        return gdk_scale[0] - '0';
    }
    return 1;
}

int scale_for(int asked, unsigned width, unsigned height, int room_width, int room_height) {
    auto fits = [&](int f) {
        const unsigned long w = width * (unsigned long)f, h = height * (unsigned long)f;
        return w <= max_window_width && h <= max_window_height &&
               (room_width <= 0 || w <= (unsigned long)room_width) &&
               (room_height <= 0 || h <= (unsigned long)room_height);
    };
    int factor = asked;
    while (factor > 1 && !fits(factor)) {
        --factor;
    }
    return factor;
}

} // namespace genv
