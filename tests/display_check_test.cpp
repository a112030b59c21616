// The display check's reading of display names: where Xlib would connect for each form,
// so that the check covers every path that reaches an X connection.
#include "display_check.hpp"

#include <gtest/gtest.h>

using genv::display_check::address;
using genv::display_check::parse;

namespace {

struct name_case {
    const char* name;
    address::route_kind route;
    const char* host;
    int number;
};

class DisplayName : public ::testing::TestWithParam<name_case> {};

TEST_P(DisplayName, is_read_as_xlib_reads_it) {
    const name_case& c = GetParam();
    const address a = parse(c.name);
    EXPECT_EQ(a.route, c.route) << c.name;
    if (c.route != address::invalid) {
        EXPECT_EQ(a.host, c.host) << c.name;
        EXPECT_EQ(a.number, c.number) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayName,
    ::testing::Values(
        // Local sockets, and TCP on localhost when neither exists.
        name_case{":0", address::local_then_tcp, "localhost", 0},
        name_case{":12.3", address::local_then_tcp, "localhost", 12},
        name_case{":0000795", address::local_then_tcp, "localhost", 795},
        name_case{":0000000000000000007", address::local_then_tcp, "localhost", 7},
        name_case{"unix:5", address::local, "unix", 5}, name_case{"unix/:5", address::local, "", 5},
        name_case{"unix/somehost:5", address::local, "somehost", 5},
        // TCP to a named host, IPv6 with or without brackets.
        name_case{"localhost:10.0", address::tcp, "localhost", 10},
        name_case{"127.0.0.1:99", address::tcp, "127.0.0.1", 99},
        name_case{"tcp/example.org:2", address::tcp, "example.org", 2},
        name_case{"inet6/[::1]:3", address::tcp, "::1", 3},
        name_case{"[::1]:4", address::tcp, "::1", 4}, name_case{"::1:4", address::tcp, "::1", 4},
        name_case{"host::1", address::tcp, "host:", 1},
        // Names Xlib refuses without connecting.
        name_case{"", address::invalid, "", 0}, name_case{"nodisplay", address::invalid, "", 0},
        name_case{":", address::invalid, "", 0}, name_case{":x", address::invalid, "", 0},
        name_case{":1.", address::invalid, "", 0}, name_case{":1.x", address::invalid, "", 0},
        name_case{":1x", address::invalid, "", 0},
        name_case{"decnet/host:0", address::invalid, "", 0}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(DisplayAddress, port_and_socket_follow_the_display_number) {
    const address a = parse("somehost:17.1");
    EXPECT_EQ(a.port(), 6017);
    EXPECT_EQ(parse(":0000795").socket_path(), "/tmp/.X11-unix/X795");
}

TEST(DisplayAddress, no_name_is_invalid) {
    EXPECT_EQ(parse(nullptr).route, address::invalid);
}

} // namespace
