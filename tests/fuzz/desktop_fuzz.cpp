// Fuzz target: bytes as an XSETTINGS property and as the screen's resources, read by the
// kit's desktop settings. Each read stays inside the bytes (each is given a buffer of its
// own exact size), gives a factor only in range and only where its name is there, and what
// the resources say last counts.
#include "desktop_settings.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace genv::desktop_settings;

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "desktop settings: %s\n", what);
    std::abort();
}

bool holds(const unsigned char* data, std::size_t size, const std::string& word) {
    return std::search(data, data + size, word.begin(), word.end()) != data + size;
}

void check_settings(const unsigned char* data, std::size_t size) {
    std::unique_ptr<unsigned char[]> own(new unsigned char[size]);
    std::memcpy(own.get(), data, size);
    const settings s = read_settings(own.get(), size);
    if (s.valid != (size >= 12 && data[0] <= 1)) {
        fail("a property taken for settings, or settings for none, by its header");
    }
    if (s.factor < 0 || s.factor > max_factor || (!s.valid && s.factor != 0)) {
        fail("a factor out of range");
    }
    if (s.factor != 0 && !holds(data, size, "Gdk/WindowScalingFactor")) {
        fail("a factor without its name");
    }
    desktop_factor d;
    d.take_settings(own.get(), size);
    if (d.factor() != (s.factor > 0 ? s.factor : 1)) {
        fail("the manager's factor not the one its property gives");
    }
}

void check_resources(const unsigned char* data, std::size_t size) {
    std::unique_ptr<char[]> own(new char[size]);
    std::memcpy(own.get(), data, size);
    const int f = resources_factor(own.get(), size);
    if (f < 0 || f > max_factor) {
        fail("a resources factor out of range");
    }
    if (f != 0 && !holds(data, size, "Xft.dpi")) {
        fail("a resources factor without Xft.dpi");
    }
    // A line added after the text, before any NUL, is the last one and decides.
    const std::size_t text = std::find(own.get(), own.get() + size, '\0') - own.get();
    for (const auto& [line, factor] : {std::pair<std::string, int>{"\nXft.dpi: 192\n", 2},
                                       std::pair<std::string, int>{"\nXft.dpi: none\n", 0}}) {
        std::string more(own.get(), text);
        more += line;
        if (resources_factor(more.data(), more.size()) != factor) {
            fail("the last Xft.dpi line did not decide");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_settings(data, size);
    check_resources(data, size);
    return 0;
}
