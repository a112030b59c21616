// Fields read from the X protocol's bytes without ever going past their end: the display
// check reads the server's set-up answer so, and the desktop's settings the manager's
// property, in the byte order the property names.
#pragma once

#include <cstddef>

namespace genv {

// Once a read would go past the end, it and every later one give 0, and `whole` turns
// false.
struct wire_fields {
    const unsigned char* bytes;
    std::size_t size;
    bool big_endian = false;
    std::size_t at = 0;
    bool whole = true;

    bool skip(std::size_t n) {
        if (!whole || n > size - at) {
            whole = false;
            return false;
        }
        at += n;
        return true;
    }
    unsigned long take(std::size_t n) {
        const std::size_t from = at;
        if (!skip(n)) {
            return 0;
        }
        unsigned long value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = big_endian ? bytes[from + i] : bytes[from + n - 1 - i];
            value = value << 8 | b;
        }
        return value;
    }
};

} // namespace genv
