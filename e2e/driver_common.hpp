// The clock of the end-to-end driver's deadlines, waiting until something holds, and the
// small helpers its parts share. Used by every part of the driver and by its tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// True once `done` holds, looked at every few milliseconds until the deadline.
inline bool eventually(const std::function<bool()>& done,
                       milliseconds deadline = milliseconds(5000)) {
    const auto end = clock_type::now() + deadline;
    while (!done()) {
        if (clock_type::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

namespace driver_common {

inline void pause_briefly() {
    std::this_thread::sleep_for(milliseconds(2));
}

inline std::vector<char*> c_args(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (std::string& a : args) {
        out.push_back(&a[0]);
    }
    out.push_back(nullptr);
    return out;
}

} // namespace driver_common
