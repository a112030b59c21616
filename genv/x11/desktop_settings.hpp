// What a desktop says about its scale: the XSETTINGS manager's settings property and the
// screen's resources, read as bytes, and the order in which their factors count. Pure, with
// no X library or SDL: the kit's desktop scale watch, its tests and a fuzz target use it.
#pragma once

#include <cstddef>

namespace genv::desktop_settings {

// The largest factor a desktop can ask for: a whole number from 1 to this, as GDK_SCALE.
constexpr int max_factor = 8;

// What a settings property holds, as far as the kit reads it.
struct settings {
    // False for bytes that are no settings property: shorter than its header, or a first
    // byte other than 0 (least significant byte first) or 1 (most significant first).
    bool valid = false;
    unsigned long serial = 0;
    // Gdk/WindowScalingFactor from 1 to max_factor; 0 where the property has none, or one
    // of another type or out of that range. Settings cut short by the property's end, and
    // all after them, are not read.
    int factor = 0;
};
settings read_settings(const unsigned char* bytes, std::size_t size);

// The whole factor the resources' Xft.dpi gives (dots per inch divided by 96, rounded
// down), or 0 where it says nothing: no such line, a value that is no plain decimal number,
// below 96, or beyond max_factor times 96 and more. The last Xft.dpi line counts, as in the
// X resource database; the text ends at its size or its first NUL byte.
int resources_factor(const char* text, std::size_t size);

// The desktop's factor from what it has said so far, in order: the settings manager's
// factor, else Xft.dpi's, else 1. A manager that goes away leaves its factor as it was
// until another says otherwise; a property whose serial is lower than the last one its
// manager sent is out of date and ignored, as are bytes that are no settings property.
class desktop_factor {
  public:
    // Another manager (or none) owns the settings selection: its serials start afresh.
    void new_manager();
    // The manager's property as read; false when it was ignored.
    bool take_settings(const unsigned char* bytes, std::size_t size);
    void take_resources(const char* text, std::size_t size);
    int factor() const;

  private:
    bool serial_known_ = false;
    unsigned long serial_ = 0;
    int manager_factor_ = 0;
    int resources_factor_ = 0;
};

} // namespace genv::desktop_settings
