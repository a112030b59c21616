// The window's icon as the program gave it to the kit (graphics.hpp's set_window_icon),
// put on the window by the output stream as it opens it. Internal to the kit.
#pragma once

namespace genv {

// Sets the icon on the window just opened, as the _NET_WM_ICON property that window
// managers read; with no icon given, or on another video driver than X11, does nothing.
void put_window_icon();

} // namespace genv
