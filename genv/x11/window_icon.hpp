// The window's icon as the program gave it to the kit (graphics.hpp's set_window_icon),
// put on the window by the output stream as it opens it. Internal to the kit.
#pragma once

struct _XDisplay;

namespace genv {

// Sets the icon on `window` of `display`, the window manager's own window of the one just
// opened, as the _NET_WM_ICON property that window managers read; with no icon given does
// nothing. `known_atom` is _NET_WM_ICON's atom where the session already learnt it, 0 where
// it must be interned here.
void put_window_icon(_XDisplay* display, unsigned long window, unsigned long known_atom);

} // namespace genv
