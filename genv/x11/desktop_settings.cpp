// Reads the XSETTINGS manager's property (the freedesktop XSETTINGS layout) and the Xft.dpi
// line of the screen's resources, never past their ends, and keeps the desktop's factor.
#include "desktop_settings.hpp"

#include "wire_fields.hpp"

#include <cstring>

namespace genv::desktop_settings {

namespace {

constexpr char factor_name[] = "Gdk/WindowScalingFactor";
constexpr int type_integer = 0, type_string = 1, type_color = 2;

std::size_t padded(std::size_t n) {
    return n + (4 - n % 4) % 4;
}

} // namespace

settings read_settings(const unsigned char* bytes, std::size_t size) {
    settings out;
    if (bytes == nullptr || size < 12 || bytes[0] > 1) {
        return out;
    }
    wire_fields r{bytes, size, bytes[0] == 1};
    r.skip(4);
    out.serial = r.take(4);
    const unsigned long count = r.take(4);
    out.valid = true;
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned long type = r.take(1);
        r.skip(1);
        const std::size_t name_length = r.take(2);
        const std::size_t name_at = r.at;
        r.skip(padded(name_length));
        r.skip(4); // the serial of the setting's last change
        if (!r.whole) {
            break;
        }
        const bool is_factor = name_length == sizeof factor_name - 1 &&
                               std::memcmp(bytes + name_at, factor_name, name_length) == 0;
        if (type == type_integer) {
            const unsigned long raw = r.take(4);
            if (!r.whole) {
                break;
            }
            // An INT32: the factor is read as the signed number it is.
            const long long v =
                raw >= 0x80000000UL ? (long long)raw - 0x100000000LL : (long long)raw;
            if (is_factor) {
                out.factor = v >= 1 && v <= max_factor ? int(v) : 0;
            }
        } else if (type == type_string) {
            r.skip(padded(r.take(4)));
        } else if (type == type_color) {
            r.skip(8);
        } else {
            break; // a type of unknown size: nothing after it can be found
        }
        if (!r.whole) {
            break;
        }
    }
    return out;
}

int resources_factor(const char* text, std::size_t size) {
    if (text == nullptr) {
        return 0;
    }
    const void* nul = std::memchr(text, '\0', size);
    const char* end = nul != nullptr ? static_cast<const char*>(nul) : text + size;
    constexpr char name[] = "Xft.dpi";
    int factor = 0;
    for (const char* line = text; line < end;) {
        const void* newline = std::memchr(line, '\n', std::size_t(end - line));
        const char* line_end = newline != nullptr ? static_cast<const char*>(newline) : end;
        const char* p = line;
        auto blank = [&] {
            while (p < line_end && (*p == ' ' || *p == '\t')) {
                ++p;
            }
        };
        blank();
        const std::size_t n = sizeof name - 1;
        if (std::size_t(line_end - p) > n && std::memcmp(p, name, n) == 0) {
            p += n;
            blank();
            if (p < line_end && *p == ':') {
                ++p;
                blank();
                // Dots per inch as a decimal number, with or without a fraction; only its
                // whole part matters to a factor rounded down. Past six digits it is absurd.
                unsigned long dpi = 0;
                int digits = 0;
                while (p < line_end && *p >= '0' && *p <= '9' && digits <= 6) {
                    dpi = dpi * 10 + unsigned(*p - '0');
                    ++p;
                    ++digits;
                }
                bool number = digits > 0 && digits <= 6;
                if (number && p < line_end && *p == '.') {
                    ++p;
                    while (p < line_end && *p >= '0' && *p <= '9') {
                        ++p;
                    }
                }
                blank();
                number = number && p == line_end;
                const unsigned long f = number ? dpi / 96 : 0;
                factor = f >= 1 && f <= unsigned(max_factor) ? int(f) : 0;
            }
        }
        line = line_end + 1;
    }
    return factor;
}

void desktop_factor::new_manager() {
    serial_known_ = false;
}

bool desktop_factor::take_settings(const unsigned char* bytes, std::size_t size) {
    const settings s = read_settings(bytes, size);
    if (!s.valid || (serial_known_ && s.serial < serial_)) {
        return false;
    }
    serial_known_ = true;
    serial_ = s.serial;
    manager_factor_ = s.factor;
    return true;
}

void desktop_factor::take_resources(const char* text, std::size_t size) {
    resources_factor_ = resources_factor(text, size);
}

int desktop_factor::factor() const {
    return manager_factor_ > 0 ? manager_factor_ : resources_factor_ > 0 ? resources_factor_ : 1;
}

} // namespace genv::desktop_settings
