// Finds and holds a display number that no X server uses, for the tests that need one.
#include "free_display.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Numbers tried before giving up; the TCP ports of the last must stay below 65536.
constexpr int numbers_tried = 200;
constexpr int first_tcp_port = 6000;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Binds a new socket of the family to the address. On success the socket is returned; where
// the machine has no such family or address, nothing can listen there and -1 is returned with
// `usable` left true; where the address is taken, `usable` turns false.
int bind_new(int family, const sockaddr* to, socklen_t length, bool& usable) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        usable = usable && (errno == EAFNOSUPPORT);
        return -1;
    }
    if (family == AF_INET6) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    if (::bind(fd, to, length) == 0) {
        return fd;
    }
    usable = usable && (family == AF_INET6 && errno == EADDRNOTAVAIL);
    ::close(fd);
    return -1;
}

} // namespace

std::string free_display::socket_file(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

std::string free_display::lock_file(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

free_display::free_display(int from) {
    for (int n = from; n < from + numbers_tried && n + first_tcp_port < 65536; ++n) {
        if (hold(n)) {
            number_ = n;
            return;
        }
    }
    throw std::runtime_error("no free display number from :" + std::to_string(from));
}

free_display::~free_display() {
    release();
}

void free_display::release() {
    for (int& fd : sockets_) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
}

bool free_display::hold(int n) {
    if (exists(socket_file(n)) || exists(lock_file(n))) {
        return false;
    }
    const auto port = htons(std::uint16_t(first_tcp_port + n));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = port;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = port;
    v6.sin6_addr = in6addr_loopback;
    const std::string path = socket_file(n);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::memcpy(local.sun_path + 1, path.c_str(), path.size());
    const auto local_length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());

    bool usable = true;
    sockets_[tcp_v4] = bind_new(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, usable);
    usable = usable && sockets_[tcp_v4] >= 0;
    if (usable) {
        sockets_[tcp_v6] = bind_new(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, usable);
    }
    if (usable) {
        sockets_[abstract_socket] =
            bind_new(AF_UNIX, reinterpret_cast<sockaddr*>(&local), local_length, usable);
        usable = usable && sockets_[abstract_socket] >= 0;
    }
    if (!usable) {
        release();
    }
    return usable;
}
