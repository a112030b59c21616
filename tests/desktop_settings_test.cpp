// The reading of what a desktop says about its scale: XSETTINGS properties in either byte
// order, well formed and broken, the screen's Xft.dpi, and the order the factors count in.
#include "desktop_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace genv::desktop_settings;

namespace {

// One setting as a manager publishes it.
struct setting {
    int type; // 0 integer, 1 string, 2 colour, anything else unknown
    std::string name;
    std::int64_t value = 0; // an integer's value
    std::string text = {};  // a string's value
};

const std::string factor_name = "Gdk/WindowScalingFactor";

// A settings property laid out as the XSETTINGS layout has it, in the byte order asked
// for; `count` is the number of settings it claims, its real number where negative.
std::vector<unsigned char> property(bool big_endian, std::uint32_t serial,
                                    const std::vector<setting>& settings, long count = -1) {
    // The bytes build up here in the order of the layout: a 12-byte header, then each setting in
    // turn.
    std::vector<unsigned char> out;
    // Appends the low `size` bytes of v. With size 4, the value 2 becomes 0 0 0 2 with the most
    // significant byte first and 2 0 0 0 with the least significant first; higher bits are
    // dropped.
    auto put = [&](std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (big_endian ? size - 1 - i : i);
            out.push_back((unsigned char)(v >> shift));
        }
    };
    // Padding is counted from the start of the whole property, which works because the header is
    // 12 bytes long and each setting starts on a multiple of four.
    auto pad = [&] {
        while (out.size() % 4 != 0) {
            out.push_back(0);
        }
    };
    // The first byte tells the reader which order the numbers after it are in, so it must agree
    // with what put() does.
    put(big_endian ? 1 : 0, 1);
    put(0, 3);
    put(serial, 4);
    // Only the claim changes with `count`; the settings written below are still the ones given, so
    // a test can announce 1000 settings and supply six.
    put(count < 0 ? settings.size() : std::uint64_t(count), 4);
    for (const setting& s : settings) {
        put(std::uint64_t(s.type), 1);
        put(0, 1);
        // The length written is that of the name without its padding: the factor's name has 23
        // bytes, says 23 and takes up 24.
        put(s.name.size(), 2);
        out.insert(out.end(), s.name.begin(), s.name.end());
        pad();
        // Each setting carries a serial of its own. It differs from the property's serial of 5 in
        // the Settings table, so a reader that mixed the two up would fail there.
        put(7, 4);
        if (s.type == 0) {
            // A negative value goes out as its 32-bit two's complement: -2 is written as
            // 0xfffffffe.
            put(std::uint32_t(s.value), 4);
        } else if (s.type == 1) {
            put(s.text.size(), 4);
            out.insert(out.end(), s.text.begin(), s.text.end());
            pad();
        } else if (s.type == 2) {
            // A colour is eight bytes with no length before them and needs no padding. A type
            // above 2 gets no value at all, so the next setting follows its serial directly.
            put(0xffff0000ffff8000ULL, 8);
        }
    }
    return out;
}

// What real managers publish around the factor: strings, colours and other integers.
const std::vector<setting> around = {{1, "Net/ThemeName", 0, "Adwaita"},
                                     {0, "Net/DoubleClickTime", 400},
                                     {2, "Gtk/ColorScheme"},
                                     {1, "Gtk/FontName", 0, "Cantarell 11"},
                                     {0, "Xft/DPI", 196608}};

// Takes the list by value, so `around` itself stays as it is for the other cases.
std::vector<setting> with(std::vector<setting> settings, const setting& s, bool first = false) {
    settings.insert(first ? settings.begin() : settings.end(), s);
    return settings;
}

// Drops `less` bytes from the end. `less` must not exceed the size, or the subtraction wraps round
// and resize throws.
std::vector<unsigned char> cut(std::vector<unsigned char> bytes, std::size_t less) {
    bytes.resize(bytes.size() - less);
    return bytes;
}

struct settings_case {
    const char* name;
    std::vector<unsigned char> bytes;
    // Whether the property as a whole is accepted. It can be true with a factor of 0, where the
    // header is sound but no usable factor was found.
    bool valid;
    int factor;
};
// GoogleTest finds this through the argument's namespace, so it must stay beside the type; without
// it a failing case would be shown as raw bytes.
void PrintTo(const settings_case& c, std::ostream* os) {
    *os << c.name;
}

struct Settings : ::testing::TestWithParam<settings_case> {};

TEST_P(Settings, give_the_factor_only_where_it_is_whole_and_sound) {
    const settings_case& c = GetParam();
    const settings s = read_settings(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(s.valid, c.valid);
    EXPECT_EQ(s.factor, c.factor);
    // The serial is compared only for accepted properties, so a new row marked valid has to be
    // built with serial 5.
    if (c.valid) {
        EXPECT_EQ(s.serial, 5u);
    }
}

// Built from `around` and factor_name, which must stay defined above it: globals of one source
// file are initialised in the order they appear.
const std::vector<unsigned char> two_little = property(false, 5, with(around, {0, factor_name, 2}));
const std::vector<unsigned char> two_big = property(true, 5, with(around, {0, factor_name, 2}));

// Replaces the byte order mark, so `bytes` must not be empty.
std::vector<unsigned char> first_byte(std::vector<unsigned char> bytes, unsigned char b) {
    bytes[0] = b;
    return bytes;
}

// Factors 1 to 3 are taken as they are, while 0, negative numbers, 9 and above count as none.
// Damage after the header leaves the property valid: what was read before it stands, and what
// comes after is lost. In the case of the overlong string, 4076 bytes are cut to 1076, so the
// string claims 4000 bytes where 1036 remain, and the factor behind it is gone. Only a header
// under 12 bytes or a wrong first byte makes the property invalid.
INSTANTIATE_TEST_SUITE_P(
    Desktop, Settings,
    ::testing::Values(
        settings_case{"factor_two_least_significant_first", two_little, true, 2},
        settings_case{"factor_two_most_significant_first", two_big, true, 2},
        settings_case{"factor_first_of_all",
                      property(false, 5, with(around, {0, factor_name, 3}, true)), true, 3},
        settings_case{"factor_one", property(true, 5, {{0, factor_name, 1}}), true, 1},
        settings_case{"no_factor", property(false, 5, around), true, 0},
        settings_case{"no_settings", property(false, 5, {}), true, 0},
        settings_case{"factor_zero", property(false, 5, {{0, factor_name, 0}}), true, 0},
        settings_case{"factor_negative", property(true, 5, {{0, factor_name, -2}}), true, 0},
        settings_case{"factor_nine", property(false, 5, {{0, factor_name, 9}}), true, 0},
        settings_case{"factor_huge", property(true, 5, {{0, factor_name, 0x7fffffff}}), true, 0},
        settings_case{"factor_as_a_string", property(false, 5, {{1, factor_name, 0, "2"}}), true,
                      0},
        settings_case{"factor_as_a_colour", property(false, 5, {{2, factor_name}}), true, 0},
        settings_case{"longer_name", property(false, 5, {{0, factor_name + "X", 2}}), true, 0},
        settings_case{"shorter_name", property(false, 5, {{0, "Gdk/WindowScaling", 2}}), true, 0},
        settings_case{"unknown_type_before_the_factor",
                      property(false, 5, {{3, "Odd/Thing", 1}, {0, factor_name, 2}}), true, 0},
        settings_case{"last_byte_of_the_factor_missing", cut(two_little, 1), true, 0},
        settings_case{"count_beyond_the_settings",
                      property(false, 5, with(around, {0, factor_name, 2}), 1000), true, 2},
        settings_case{"count_huge_and_nothing_after_the_header", property(true, 5, {}, 0xffffffffL),
                      true, 0},
        settings_case{
            "string_longer_than_the_property",
            cut(property(false, 5,
                         {{1, "Net/ThemeName", 0, std::string(4000, 'a')}, {0, factor_name, 2}}),
                3000),
            true, 0},
        settings_case{"header_cut_short", cut(two_little, two_little.size() - 11), false, 0},
        settings_case{"empty", {}, false, 0},
        settings_case{"first_byte_two", first_byte(two_little, 2), false, 0},
        settings_case{"first_byte_l", first_byte(two_little, 'l'), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct resources_case {
    const char* name;
    std::string text;
    // The dpi divided by 96 and rounded down, or 0 where the text gives no usable dpi.
    int factor;
};
void PrintTo(const resources_case& c, std::ostream* os) {
    *os << c.name;
}

struct Resources : ::testing::TestWithParam<resources_case> {};

TEST_P(Resources, give_xft_dpi_as_a_whole_factor) {
    const resources_case& c = GetParam();
    // The length is passed along with the text, so a NUL inside a case reaches the reader instead
    // of ending the string early.
    EXPECT_EQ(resources_factor(c.text.data(), c.text.size()), c.factor);
}

// Tabs follow the colons, and other Xft lines stand before and after the dpi, so the reader has to
// pick its line out of the middle.
const std::string kde = "Xcursor.size:\t24\nXcursor.theme:\tbreeze_cursors\nXft.antialias:\t1\n"
                        "Xft.dpi:\t192\nXft.hinting:\t1\nXft.rgba:\trgb\n";

// 863 / 96 is just under 9 and gives 8, while 864 gives exactly 9 and is refused, the same limit
// as for the manager's factor. The last Xft.dpi line decides even when it is broken. The strings
// holding a NUL are built with explicit lengths, which must be kept in step with their text; the
// one with the NUL inside the number is split in two because "\02" would be read as a single octal
// escape.
INSTANTIATE_TEST_SUITE_P(
    Desktop, Resources,
    ::testing::Values(
        resources_case{"dpi_192_among_others", kde, 2},
        resources_case{"dpi_200", "Xft.dpi: 200\n", 2},
        resources_case{"dpi_144", "Xft.dpi: 144\n", 1}, resources_case{"dpi_96", "Xft.dpi: 96", 1},
        resources_case{"dpi_95", "Xft.dpi: 95\n", 0}, resources_case{"dpi_50", "Xft.dpi:\t50\n", 0},
        resources_case{"dpi_with_a_fraction", "Xft.dpi: 191.9\n", 1},
        resources_case{"dpi_288_with_spaces", "  Xft.dpi \t:  288  \n", 3},
        resources_case{"dpi_863", "Xft.dpi: 863\n", 8},
        resources_case{"dpi_864_absurd", "Xft.dpi: 864\n", 0},
        resources_case{"dpi_of_ten_digits", "Xft.dpi: 1920000000\n", 0},
        resources_case{"dpi_of_many_zeros", "Xft.dpi: 0000000192\n", 0},
        resources_case{"dpi_negative", "Xft.dpi: -192\n", 0},
        resources_case{"dpi_not_a_number", "Xft.dpi: high\n", 0},
        resources_case{"dpi_with_letters_after", "Xft.dpi: 192dpi\n", 0},
        resources_case{"dpi_empty", "Xft.dpi:\n", 0},
        resources_case{"dpi_without_colon", "Xft.dpi 192\n", 0},
        resources_case{"other_resource", "Xft.dpix: 192\n*dpi: 192\n", 0},
        resources_case{"last_line_counts", "Xft.dpi: 192\nXft.dpi: 96\n", 1},
        resources_case{"last_line_broken", "Xft.dpi: 192\nXft.dpi: x\n", 0},
        resources_case{"nothing_after_a_nul", std::string("Xft.dpi: 192\n\0Xft.dpi: 384\n", 28), 2},
        resources_case{"nul_inside_the_number",
                       std::string("Xft.dpi: 19\0"
                                   "2\n",
                                   14),
                       0},
        resources_case{"empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One thing the desktop says, in order, and the factor it then asks for.
struct step {
    // A `manager` step uses neither the serial nor the factor, only what is expected after it.
    enum kind { manager, settings, broken_settings, resources } what;
    std::uint32_t serial = 0;
    int factor = 0; // the manager's factor (0 none), or the resources' dpi
    int expected = 1;
};

struct order_case {
    const char* name;
    std::vector<step> steps;
};
void PrintTo(const order_case& c, std::ostream* os) {
    *os << c.name;
}

struct Order : ::testing::TestWithParam<order_case> {};

TEST_P(Order, manager_then_resources_then_one) {
    // One object lives through all the steps of a case, since what is tested is what it remembers
    // from one step to the next.
    desktop_factor d;
    EXPECT_EQ(d.factor(), 1);
    int i = 0;
    for (const step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        if (s.what == step::manager) {
            d.new_manager();
        } else if (s.what == step::resources) {
            // A dpi of 0 stands for the resources being removed, and is passed as empty text.
            const std::string text = s.factor == 0 ? "" : "Xft.dpi: " + std::to_string(s.factor);
            d.take_resources(text.data(), text.size());
        } else {
            // Odd serials are written most significant byte first and even ones least significant
            // first, so consecutive properties in a case can differ in byte order and each must be
            // read by its own mark.
            std::vector<unsigned char> bytes =
                property(s.serial % 2 == 1, s.serial,
                         s.factor == 0 ? around : with(around, {0, factor_name, s.factor}));
            if (s.what == step::broken_settings) {
                // Neither byte order has this mark, so the whole property is invalid, though its
                // serial and factor are well formed.
                bytes[0] = 7;
            }
            d.take_settings(bytes.data(), bytes.size());
        }
        // Checked after every step, so a property that should be ignored is seen to leave the
        // earlier factor in place.
        EXPECT_EQ(d.factor(), s.expected);
    }
}

// A serial equal to the last one taken is still accepted: after 5 and an ignored 4, a second 5
// changes the factor to 3. A new manager resets that comparison, so serial 1 is taken after 9, but
// the old factor holds until the new manager's settings arrive; resources of 96 dpi do not
// displace it meanwhile.
INSTANTIATE_TEST_SUITE_P(
    Desktop, Order,
    ::testing::Values(
        order_case{
            "manager_wins_over_resources",
            {{step::resources, 0, 192, 2}, {step::settings, 1, 1, 1}, {step::settings, 2, 3, 3}}},
        order_case{
            "manager_without_factor_leaves_it_to_resources",
            {{step::settings, 1, 0, 1}, {step::resources, 0, 192, 2}, {step::settings, 2, 0, 2}}},
        order_case{"resources_removed_give_one",
                   {{step::resources, 0, 288, 3}, {step::resources, 0, 0, 1}}},
        order_case{
            "serial_going_backwards_is_ignored",
            {{step::settings, 5, 2, 2}, {step::settings, 4, 1, 2}, {step::settings, 5, 3, 3}}},
        order_case{
            "new_manager_starts_its_serials_afresh",
            {{step::settings, 9, 2, 2}, {step::manager, 0, 0, 2}, {step::settings, 1, 1, 1}}},
        order_case{
            "manager_gone_keeps_its_factor",
            {{step::settings, 3, 2, 2}, {step::manager, 0, 0, 2}, {step::resources, 0, 96, 2}}},
        order_case{"broken_property_is_ignored",
                   {{step::settings, 3, 2, 2},
                    {step::broken_settings, 4, 1, 2},
                    {step::settings, 4, 1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
