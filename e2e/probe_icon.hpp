// The icon the kit probe gives its window when asked with --icon, and the end-to-end test
// that reads it back: two pictures whose every pixel differs, alpha included, and an empty
// one between them, which the kit leaves out.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t probe_icon_3x2[6] = {0xff000000, 0xff102030, 0x80ff0000,
                                                    0x0000ff00, 0xff0000ff, 0x7f7f7f7f};
inline constexpr std::uint32_t probe_icon_1x1[1] = {0xffffffff};
