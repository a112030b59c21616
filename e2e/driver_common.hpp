// The clock of the end-to-end driver's deadlines and the small helpers its parts share.
// Used by every part of the driver (servers, proxy, X client, child processes).
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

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
