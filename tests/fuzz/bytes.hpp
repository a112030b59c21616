// Reads fuzzer bytes as operations and arguments, leaning towards the values where faults
// live (the window's edges, zero, the ends of the int range) without excluding any.
#pragma once

#include "layout.hpp"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class byte_reader {
  public:
    byte_reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    // Small values around the window most of the time, any int some of the time.
    int integer() {
        const std::uint8_t k = byte();
        if (k < 200) {
            return int(k) - 60;
        }
        if (k < 248) {
            std::int32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                v = std::int32_t(std::uint32_t(v) << 8 | byte());
            }
            return v;
        }
        static const int special[] = {INT_MIN, INT_MIN + 1, INT_MAX,      INT_MAX - 1,
                                      -1,      0,           window_width, window_height};
        return special[k - 248];
    }
    std::string text() {
        std::string s;
        for (std::uint8_t n = byte() % 24; n > 0 && !empty(); --n) {
            s += char(byte());
        }
        return s;
    }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};
