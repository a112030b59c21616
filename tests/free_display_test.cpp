// The tests' choice of a display number nobody uses: every way a number can be taken passes
// it over, and a number held refuses every client at once and stays the holder's alone.
#include "free_display.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The first number the tests here start looking from: away from those the other tests
// begin at, and moved by the process so that programs run side by side look apart.
int first_number() {
    return 1500 + getpid() % 200;
}

// A socket of the family listening at the address, closed when the object goes; `fd` stays
// -1 where another process has the address already, which takes the number just as well.
struct listener {
    int fd = -1;
    listener(int family, const sockaddr* at, socklen_t length) {
        const int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (family == AF_INET6) {
            const int one = 1;
            ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        }
        if (s >= 0 && ::bind(s, at, length) == 0 && ::listen(s, 4) == 0) {
            fd = s;
        } else if (s >= 0) {
            ::close(s);
        }
    }
    ~listener() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;
};

sockaddr_in tcp_v4(int number) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(6000 + number));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

sockaddr_in6 tcp_v6(int number) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(std::uint16_t(6000 + number));
    a.sin6_addr = in6addr_loopback;
    return a;
}

bool has_ipv6_loopback() {
    sockaddr_in6 a = tcp_v6(-6000);
    const listener any_port(AF_INET6, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return any_port.fd >= 0;
}

// The abstract socket's address and its length.
std::pair<sockaddr_un, socklen_t> abstract_socket(int number) {
    const std::string path = free_display::socket_file(number);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, path.c_str(), path.size());
    return {a, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())};
}

// A file created where the display's server would keep one, removed when the object goes.
struct file_at {
    std::string path;
    explicit file_at(std::string p) : path(std::move(p)) {
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fclose(f);
        }
    }
    ~file_at() { ::unlink(path.c_str()); }
};

// One way a server or a server on its way up takes a display number.
struct taken_case {
    const char* name;
    // Takes the number until the returned object goes; nothing where the machine lacks
    // the address.
    std::function<std::shared_ptr<void>(int)> take;
};

void PrintTo(const taken_case& c, std::ostream* out) {
    *out << c.name;
}

struct TakenNumber : ::testing::TestWithParam<taken_case> {};

// A number that a server holds, or is starting on, is passed over for the next free one.
TEST_P(TakenNumber, is_passed_over) {
    ::mkdir("/tmp/.X11-unix", 01777);
    int number;
    {
        const free_display probe(first_number());
        number = probe.number();
    }
    const auto held = GetParam().take(number);
    if (!held) {
        GTEST_SKIP() << "this machine has no such address";
    }
    const free_display chosen(number);
    EXPECT_NE(chosen.number(), number);
    EXPECT_GT(chosen.number(), number);
}

INSTANTIATE_TEST_SUITE_P(
    FreeDisplay, TakenNumber,
    ::testing::Values(
        taken_case{"lock_file",
                   [](int n) { return std::make_shared<file_at>(free_display::lock_file(n)); }},
        taken_case{"socket_file",
                   [](int n) { return std::make_shared<file_at>(free_display::socket_file(n)); }},
        taken_case{"abstract_socket",
                   [](int n) {
                       auto [a, length] = abstract_socket(n);
                       return std::make_shared<listener>(AF_UNIX, reinterpret_cast<sockaddr*>(&a),
                                                         length);
                   }},
        taken_case{"tcp_on_127_0_0_1",
                   [](int n) {
                       sockaddr_in a = tcp_v4(n);
                       return std::make_shared<listener>(AF_INET, reinterpret_cast<sockaddr*>(&a),
                                                         sizeof a);
                   }},
        taken_case{"tcp_on_ipv6_loopback",
                   [](int n) -> std::shared_ptr<void> {
                       if (!has_ipv6_loopback()) {
                           return nullptr;
                       }
                       sockaddr_in6 a = tcp_v6(n);
                       return std::make_shared<listener>(AF_INET6, reinterpret_cast<sockaddr*>(&a),
                                                         sizeof a);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// While held, a client of the display is refused at once at every address, as where no
// server listens, and no server nor another holder can take the number.
TEST(FreeDisplay, refuses_every_client_and_keeps_its_number) {
    const free_display held(first_number());
    xcb_connection_t* c = xcb_connect(held.name().c_str(), nullptr);
    EXPECT_NE(xcb_connection_has_error(c), 0) << "a client reached a server on " << held.name();
    xcb_disconnect(c);

    const int n = held.number();
    auto [local, local_length] = abstract_socket(n);
    const listener abstract(AF_UNIX, reinterpret_cast<sockaddr*>(&local), local_length);
    EXPECT_LT(abstract.fd, 0) << "a server took the abstract socket of " << held.name();
    sockaddr_in v4 = tcp_v4(n);
    const listener tcp(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    EXPECT_LT(tcp.fd, 0) << "a server took the TCP port of " << held.name();

    const free_display other(n);
    EXPECT_NE(other.number(), n);
}

} // namespace
