// The desktop's own scale for the game's window: the XSETTINGS manager's factor, else the
// screen's Xft.dpi, read as the window opens and followed while it is open. Internal to the
// kit: the session hands it the display check's atoms and SDL's connection, the input
// stream the window system's events, and the output stream asks it for the factor.
#pragma once

#include "monitors.hpp"

#include <SDL.h>

#include <string>
#include <vector>

namespace genv::desktop_scale {

// True when GDK_SCALE is set, to anything, as GTK reads it: it then decides the factor
// alone, and the desktop is neither asked nor watched.
bool gdk_scale_set();

// The atoms the display check interns for the screen, with its set-up: the settings
// selection of that screen, the settings property, and MANAGER, which a new manager
// announces itself with. Their values, 0 where not known, are handed back with learn.
std::vector<std::string> atom_names(int screen);
void learn(unsigned long selection, unsigned long settings, unsigned long manager);

// The factor the desktop asks for as the window opens, read on the display check's
// connection: the selection's owner and the screen's resources in one round trip with the
// screen's layout, which `layout` then holds (`layout_read`), and the owner's settings in
// one more where there is an owner. 1 where that connection is not open.
int at_start(screen_layout& layout, bool& layout_read);

// Once a window is open, `display` (an Xlib Display) is SDL's connection: the root window
// and the settings manager's window are watched on it for changes. forget comes before
// that connection closes.
void watch(void* display);
void forget();

// Each event SDL converts: the window system's news of a change in what the desktop says.
void notice(const SDL_Event& e);

// After the window system's events were taken in: true when the desktop has since said
// something that changes its factor, which `factor` then holds. It reads what changed on
// SDL's connection, and only then.
bool changed(int& factor);

} // namespace genv::desktop_scale
