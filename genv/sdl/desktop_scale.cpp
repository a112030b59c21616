// The desktop's factor for the game's window: read on the display check's connection as the
// window opens, then followed on SDL's connection through the events of the root window and
// of the settings manager's window, which cost nothing while nothing changes.
#include "desktop_scale.hpp"

#include "desktop_settings.hpp"
#include "display_check.hpp"
#include "session.hpp"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace genv::desktop_scale {
namespace {

desktop_settings::desktop_factor desktop;
// The factor the desktop asked for when last asked or told.
int last_factor = 1;
unsigned long selection_atom = 0, settings_atom = 0, manager_atom = 0;
// The settings manager's window, None while there is none; it stays known after the
// manager has gone, until another one announces itself.
unsigned long owner = 0;

// SDL's connection while a window is open, and what its events have said since the last
// look: the manager's settings changed, the screen's resources changed, or a manager
// announced itself (`announced` its window).
Display* watched = nullptr;
Window watched_root = None;
bool settings_news = false, resources_news = false, manager_news = false;
Window announced = None;

// The property sizes read, in four-byte units: real managers publish a few kilobytes of
// settings, and the resources of a desktop are rarely more than a few dozen.
constexpr unsigned long settings_units = 1UL << 14, resources_units = 1UL << 16;

constexpr int get_property = 20, get_selection_owner = 23;

unsigned long card32(const std::vector<unsigned char>& r, std::size_t at) {
    return (unsigned long)r[at] | (unsigned long)r[at + 1] << 8 | (unsigned long)r[at + 2] << 16 |
           (unsigned long)r[at + 3] << 24;
}

// A GetProperty reply's value, where it is of bytes: its length at byte 16, its data from
// byte 32. An error, or a property of another format, has none.
bool property_bytes(const std::vector<unsigned char>& r, const unsigned char*& data,
                    std::size_t& size) {
    if (r.size() < 32 || r[1] != 8) {
        return false;
    }
    size = std::min<std::size_t>(card32(r, 16), r.size() - 32);
    data = r.data() + 32;
    return true;
}

std::vector<unsigned char> property_request(unsigned long window, unsigned long property,
                                            unsigned long units) {
    return display_check::request(get_property, 0, {window, property, AnyPropertyType, 0, units});
}

// The whole property of bytes, read on SDL's connection; false where there is none.
template <typename take>
bool read_property(Window window, Atom property, unsigned long units, take use) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int read = XGetWindowProperty(watched, window, property, 0, long(units), False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
    const bool bytes = read == Success && data != nullptr && format == 8;
    if (bytes) {
        use(data, std::size_t(count));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return bytes;
}

} // namespace

bool gdk_scale_set() {
    return std::getenv("GDK_SCALE") != nullptr;
}

std::vector<std::string> atom_names(int screen) {
    return {"_XSETTINGS_S" + std::to_string(screen), "_XSETTINGS_SETTINGS", "MANAGER"};
}

void learn(unsigned long selection, unsigned long settings, unsigned long manager) {
    selection_atom = selection;
    settings_atom = settings;
    manager_atom = manager;
}

int at_start(screen_layout& layout, bool& layout_read) {
    layout_read = false;
    const unsigned long root = session::check_root_window();
    if (gdk_scale_set() || session::check_connection() == nullptr || root == 0) {
        return 1;
    }
    // The owner and the resources ride with the layout's own round trip.
    requests_along along;
    if (selection_atom != 0) {
        along.push_back(display_check::request(get_selection_owner, 0, {selection_atom}));
    }
    along.push_back(property_request(root, XA_RESOURCE_MANAGER, resources_units));
    std::vector<std::vector<unsigned char>> replies;
    layout = current_layout(session::layout_sources_now(), along, replies);
    layout_read = true;
    if (replies.size() == along.size()) {
        std::size_t next = 0;
        if (selection_atom != 0) {
            owner = replies[0].size() >= 32 ? card32(replies[0], 8) : 0;
            next = 1;
        }
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (property_bytes(replies[next], data, size)) {
            desktop.take_resources(reinterpret_cast<const char*>(data), size);
        }
    }
    display_check::connection* c = session::check_connection();
    if (owner != 0 && settings_atom != 0 && c != nullptr &&
        display_check::ask(*c, {property_request(owner, settings_atom, settings_units)}, 5,
                           replies)) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (property_bytes(replies[0], data, size)) {
            desktop.take_settings(data, size);
        }
    }
    last_factor = desktop.factor();
    return last_factor;
}

void watch(void* display) {
    forget();
    if (gdk_scale_set() || display == nullptr) {
        return;
    }
    watched = static_cast<Display*>(display);
    watched_root = RootWindow(watched, DefaultScreen(watched));
    if (selection_atom == 0 || settings_atom == 0 || manager_atom == 0) {
        const std::vector<std::string> names = atom_names(DefaultScreen(watched));
        char* list[3] = {const_cast<char*>(names[0].c_str()), const_cast<char*>(names[1].c_str()),
                         const_cast<char*>(names[2].c_str())};
        Atom atoms[3] = {None, None, None};
        if (XInternAtoms(watched, list, 3, False, atoms) != 0) {
            learn(atoms[0], atoms[1], atoms[2]);
        }
    }
    // A new manager announces itself to the root window's structure watchers; the
    // resources are a property of the root. SDL's own selection on the root, the
    // properties, is kept.
    XSelectInput(watched, watched_root, PropertyChangeMask | StructureNotifyMask);
    if (owner != 0) {
        XSelectInput(watched, Window(owner), PropertyChangeMask);
    }
    XFlush(watched);
}

void forget() {
    watched = nullptr;
    watched_root = None;
    settings_news = resources_news = manager_news = false;
}

void notice(const SDL_Event& e) {
    if (watched == nullptr || e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr) {
        return;
    }
    const XEvent& x = e.syswm.msg->event.xevent;
    if (x.type == PropertyNotify) {
        if (owner != 0 && x.xproperty.window == Window(owner) &&
            x.xproperty.atom == Atom(settings_atom)) {
            settings_news = true;
        } else if (x.xproperty.window == watched_root && x.xproperty.atom == XA_RESOURCE_MANAGER) {
            resources_news = true;
        }
    } else if (x.type == ClientMessage && x.xclient.window == watched_root && manager_atom != 0 &&
               x.xclient.message_type == Atom(manager_atom) && x.xclient.format == 32 &&
               Atom(x.xclient.data.l[1]) == Atom(selection_atom)) {
        announced = Window(x.xclient.data.l[2]);
        manager_news = true;
    }
}

bool changed(int& factor) {
    if (watched == nullptr || !(settings_news || resources_news || manager_news)) {
        return false;
    }
    if (manager_news) {
        owner = announced;
        desktop.new_manager();
        if (owner != 0) {
            XSelectInput(watched, Window(owner), PropertyChangeMask);
        }
        settings_news = owner != 0;
    }
    if (settings_news && owner != 0) {
        read_property(
            Window(owner), Atom(settings_atom), settings_units,
            [](const unsigned char* data, std::size_t size) { desktop.take_settings(data, size); });
    }
    if (resources_news) {
        // A property deleted says nothing any more.
        if (!read_property(watched_root, XA_RESOURCE_MANAGER, resources_units,
                           [](const unsigned char* data, std::size_t size) {
                               desktop.take_resources(reinterpret_cast<const char*>(data), size);
                           })) {
            desktop.take_resources(nullptr, 0);
        }
    }
    settings_news = resources_news = manager_news = false;
    factor = desktop.factor();
    if (factor == last_factor) {
        return false;
    }
    last_factor = factor;
    return true;
}

} // namespace genv::desktop_scale
