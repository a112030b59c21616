// The display check: a small X client that goes as far as the connection set-up's answer,
// so that a server which accepts and then never answers is told from a slow one. Used by
// the session before SDL starts.
#include "display_check.hpp"

#include "wire_fields.hpp"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <initializer_list>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace genv {
namespace display_check {

namespace {

// A libxcb that reads the name as the path of a socket file says so with a host that
// starts with '/': it then connects to that file alone, with the display number it gave
// (0) for the credentials. True, and `a` filled in, when it does.
bool read_as_path(const char* name, address& a) {
    char* host = nullptr;
    int number = 0, screen = 0;
    // An empty name would make xcb read DISPLAY instead.
    if (*name == '\0' || xcb_parse_display(name, &host, &number, &screen) == 0) {
        return false;
    }
    const bool path = host[0] == '/';
    if (path) {
        a.route = address::socket_file;
        a.path = host;
        a.number = number;
        a.screen = screen;
    }
    std::free(host);
    return path;
}

} // namespace

// Xlib hands the name to xcb, which may read it as the path of a socket file. Otherwise it
// takes the protocol up to the last '/', the host up to the last ':', and then the display
// number and an optional screen number as strtoul reads them. An empty host or the host
// "unix" means the local sockets; an empty host without a protocol falls back to TCP on
// localhost when no local socket exists.
address parse(const char* name) {
    address a;
    if (name == nullptr || read_as_path(name, a)) {
        return a;
    }
    std::string rest = name;
    const auto slash = rest.rfind('/');
    const bool has_protocol = slash != std::string::npos;
    if (has_protocol) {
        a.protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
        return a;
    }
    const char* digits = rest.c_str() + colon + 1;
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits, &end, 10);
    if (end == digits) {
        return a;
    }
    if (*end != '\0') {
        const char* screen = end + 1;
        if (*end != '.') {
            return a;
        }
        const unsigned long screen_number = std::strtoul(screen, &end, 10);
        if (end == screen || *end != '\0') {
            return a;
        }
        a.screen = int(screen_number);
    }
    a.number = int(number);
    a.host = rest.substr(0, colon);
    if ((!has_protocol || a.protocol != "unix") && !a.host.empty() && a.host != "unix") {
        if (has_protocol && a.protocol != "tcp" && a.protocol != "inet" && a.protocol != "inet6") {
            return a;
        }
        if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') {
            a.host = a.host.substr(1, a.host.size() - 2);
        }
        a.route = address::tcp;
        return a;
    }
    a.route = !has_protocol && a.host.empty() ? address::local_then_tcp : address::local;
    if (a.route == address::local_then_tcp) {
        a.host = "localhost";
    }
    return a;
}

namespace {

using clock_ms = long long;
clock_ms now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return clock_ms(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool ready(int fd, short events, clock_ms deadline) {
    for (;;) {
        const clock_ms left = deadline - now_ms();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

// How an attempt to connect ended.
enum class attempt { made, refused, timed_out };

// A non-blocking connection to the address. One that is neither made nor refused before
// the deadline (a filtered port, a full backlog) has timed out: Xlib would wait on it for
// as long as the kernel lets it.
attempt connect_by(int family, const sockaddr* to, socklen_t length, clock_ms deadline, int& fd) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return attempt::refused;
    }
    attempt result = attempt::refused;
    for (;;) {
        if (::connect(fd, to, length) == 0) {
            return attempt::made;
        }
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t size = sizeof error;
            if (!ready(fd, POLLOUT, deadline)) {
                result = attempt::timed_out;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                return attempt::made;
            }
            break;
        }
        // A local socket whose backlog is full refuses at once where Xlib's blocking
        // connection would wait for room: the check waits as well, a little at a time.
        if (errno != EAGAIN) {
            break;
        }
        if (now_ms() >= deadline) {
            result = attempt::timed_out;
            break;
        }
        ::poll(nullptr, 0, 10);
    }
    ::close(fd);
    fd = -1;
    return result;
}

// The local socket of that name, as a file or in the abstract namespace. A name too long
// for a socket's address is not tried.
attempt connect_unix(const std::string& path, bool abstract, clock_ms deadline, int& fd) {
    sockaddr_un to{};
    if (path.size() + 1 > sizeof to.sun_path) {
        return attempt::refused;
    }
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path + abstract, path.c_str(), path.size());
    // One byte more than the name: the abstract name's leading 0, or the file name's end.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return connect_by(AF_UNIX, reinterpret_cast<sockaddr*>(&to), length, deadline, fd);
}

// Xlib on Linux tries the abstract socket first, then the file of the same name.
attempt connect_local(const address& a, clock_ms deadline, int& fd) {
    const attempt abstract = connect_unix(a.socket_path(), true, deadline, fd);
    if (abstract != attempt::refused) {
        return abstract;
    }
    return connect_unix(a.socket_path(), false, deadline, fd);
}

// Each address the host resolves to in turn, as Xlib takes them.
attempt connect_tcp(const address& a, clock_ms deadline, int& fd) {
    addrinfo hints{};
    hints.ai_family = a.protocol == "inet" ? AF_INET : a.protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(a.host.c_str(), std::to_string(a.port()).c_str(), &hints, &found) != 0) {
        return attempt::refused;
    }
    attempt result = attempt::refused;
    for (addrinfo* i = found; i != nullptr && result == attempt::refused; i = i->ai_next) {
        result = connect_by(i->ai_family, i->ai_addr, i->ai_addrlen, deadline, fd);
    }
    ::freeaddrinfo(found);
    return result;
}

attempt connect_to(const address& a, clock_ms deadline, int& fd) {
    if (a.route == address::tcp) {
        return connect_tcp(a, deadline, fd);
    }
    if (a.route == address::socket_file) {
        return connect_unix(a.path, false, deadline, fd);
    }
    const attempt local = connect_local(a, deadline, fd);
    if (local == attempt::refused && a.route == address::local_then_tcp) {
        return connect_tcp(a, deadline, fd);
    }
    return local;
}

constexpr char cookie_kind[] = "MIT-MAGIC-COOKIE-1";
constexpr char xdm_kind[] = "XDM-AUTHORIZATION-1";

// The server as the credentials file names it, as xcb looks it up: a local socket and the
// loopback address both count as this host by its name. False where the connection has no
// peer to name.
bool peer_of(int fd, credentials_sieve::server& out) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return false;
    }
    out.family = FamilyLocal;
    out.address.clear();
    if (peer.ss_family == AF_INET6) {
        const in6_addr& a6 = reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            const char* bytes = reinterpret_cast<const char*>(&a6) + 12;
            in_addr_t v4;
            std::memcpy(&v4, bytes, sizeof v4);
            if (v4 != htonl(INADDR_LOOPBACK)) {
                out.family = FamilyInternet;
                out.address.assign(bytes, 4);
            }
        } else if (!IN6_IS_ADDR_LOOPBACK(&a6)) {
            out.family = FamilyInternet6;
            out.address.assign(reinterpret_cast<const char*>(&a6), sizeof a6);
        }
    } else if (peer.ss_family == AF_INET) {
        const in_addr& a4 = reinterpret_cast<sockaddr_in*>(&peer)->sin_addr;
        if (a4.s_addr != htonl(INADDR_LOOPBACK)) {
            out.family = FamilyInternet;
            out.address.assign(reinterpret_cast<const char*>(&a4), sizeof a4);
        }
    }
    if (out.family == FamilyLocal) {
        char host[256];
        if (::gethostname(host, sizeof host) != 0) {
            return false;
        }
        host[sizeof host - 1] = '\0';
        out.address = host;
    }
    return true;
}

std::string path_of(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// An anonymous file that libXau and xcb can open by its name under /proc, or -1.
int anonymous_file(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd >= 0 && ::access(path_of(fd).c_str(), R_OK | W_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Passes the user's credentials file, as libXau names it, through `sieve` by the
// deadline; false when it was not read to its end by then. It is opened without waiting,
// so a FIFO without a writer reads as empty, and read as its bytes come, so a writer that
// stalls holds the check no longer than a silent server does, and a file without end (a
// device such as /dev/zero) no longer either. A file that is missing, or that the user may
// not read, is empty, as it is to libXau.
bool read_user_file(credentials_sieve& sieve, clock_ms deadline) {
    const char* name = XauFileName();
    if (name == nullptr || ::access(name, R_OK) != 0) {
        return true;
    }
    const int from = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0) {
        return true;
    }
    std::vector<char> buffer(std::size_t(1) << 16);
    bool whole = true;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n > 0) {
            sieve.take(buffer.data(), std::size_t(n));
            if (now_ms() >= deadline) {
                whole = false;
                break;
            }
        } else if (n < 0 && errno == EAGAIN) {
            if (!ready(from, POLLIN, deadline)) {
                whole = false;
                break;
            }
        } else if (n == 0 || errno != EINTR) {
            break; // the end, or an error after which libXau would have read no more either
        }
    }
    ::close(from);
    return whole;
}

// libXau's view of an entry, pointing into it.
Xauth as_xauth(const credentials_sieve::entry& e) {
    Xauth x{};
    x.family = e.family;
    x.address_length = (unsigned short)e.address.size();
    x.address = const_cast<char*>(e.address.data());
    x.number_length = (unsigned short)e.number.size();
    x.number = const_cast<char*>(e.number.data());
    x.name_length = (unsigned short)e.name.size();
    x.name = const_cast<char*>(e.name.data());
    x.data_length = (unsigned short)e.data.size();
    x.data = const_cast<char*>(e.data.data());
    return x;
}

// Writes the entries there are into the anonymous file.
bool write_entries(int fd, std::initializer_list<const credentials_sieve::entry*> entries) {
    FILE* out = std::fopen(path_of(fd).c_str(), "wbe");
    if (out == nullptr) {
        return false;
    }
    bool written = true;
    for (const credentials_sieve::entry* e : entries) {
        Xauth x = e != nullptr ? as_xauth(*e) : Xauth{};
        written = written && (e == nullptr || XauWriteAuth(out, &x) == 1);
    }
    return std::fclose(out) == 0 && written;
}

// Whether the user's file was read whole by the deadline, or stalled (a FIFO nobody
// writes, a file without end), so that the display cannot be used.
enum class credentials_read { in_time, stalled };

// The cookie the check sends, from the user's file read once, whole, by the deadline;
// stalled when it was not read by then. Of the file only the entries that can serve this
// display are kept as it streams past: the first XDM-AUTHORIZATION-1 entry and the first
// cookie for it, all that xcb can take from the file for this display whether it knows
// XDM-AUTHORIZATION-1 or not. The best of them, and the cookie beside an
// XDM-AUTHORIZATION-1 entry, are written to an anonymous file, which XAUTHORITY names from
// then on: every later connection of the process, SDL's and the kit's, reads those few
// bytes and never the user's file. Where no anonymous file can be had, libXau reads the
// user's file itself, as it always would.
credentials_read credentials_once(int fd, int number, clock_ms deadline,
                                  std::optional<credentials_sieve::entry>& cookie) {
    cookie.reset();
    credentials_sieve::server peer;
    credentials_sieve sieve(peer_of(fd, peer) ? std::optional(peer) : std::nullopt,
                            std::to_string(number), {xdm_kind, cookie_kind});
    if (!read_user_file(sieve, deadline)) {
        return credentials_read::stalled;
    }
    const credentials_sieve::entry* xdm = sieve.first(xdm_kind);
    const credentials_sieve::entry* plain = sieve.first(cookie_kind);
    if (plain != nullptr) {
        cookie = *plain;
    }
    const int copy = anonymous_file("xauthority");
    if (copy < 0) {
        return credentials_read::in_time;
    }
    if (write_entries(copy, {xdm != nullptr ? xdm : plain, xdm != nullptr ? plain : nullptr})) {
        ::setenv("XAUTHORITY", path_of(copy).c_str(), 1);
    } else {
        ::close(copy);
    }
    return credentials_read::in_time;
}

void put16(std::vector<unsigned char>& out, std::size_t at, std::size_t value) {
    out[at] = (unsigned char)(value & 0xff);
    out[at + 1] = (unsigned char)((value >> 8) & 0xff);
}

// The set-up request in little-endian order, protocol 11.0, with the credentials' name
// and data each padded to four bytes.
std::vector<unsigned char> setup_request(const Xauth* auth) {
    const std::size_t name = auth ? auth->name_length : 0, data = auth ? auth->data_length : 0;
    auto padded = [](std::size_t n) { return (n + 3) / 4 * 4; };
    std::vector<unsigned char> out(12 + padded(name) + padded(data), 0);
    out[0] = 'l';
    put16(out, 2, 11);
    put16(out, 6, name);
    put16(out, 8, data);
    if (auth != nullptr) {
        std::memcpy(out.data() + 12, auth->name, name);
        std::memcpy(out.data() + 12 + padded(name), auth->data, data);
    }
    return out;
}

verdict send_all(int fd, const std::vector<unsigned char>& bytes, clock_ms deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return verdict::unknown; // closed or reset (EPIPE, ECONNRESET)
        } else if (!ready(fd, POLLOUT, deadline)) {
            return verdict::silent;
        }
    }
    return verdict::answered;
}

// Reads `size` bytes by the deadline; `into` may be null to read and drop them.
verdict receive(int fd, unsigned char* into, std::size_t size, clock_ms deadline) {
    unsigned char scratch[4096];
    while (size > 0) {
        unsigned char* to = into != nullptr ? into : scratch;
        const std::size_t want = into != nullptr ? size : std::min(size, sizeof scratch);
        const ssize_t n = ::recv(fd, to, want, 0);
        if (n > 0) {
            size -= std::size_t(n);
            into = into != nullptr ? into + n : nullptr;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return verdict::unknown; // closed or reset before the answer was whole
        } else if (!ready(fd, POLLIN, deadline)) {
            return verdict::silent;
        }
    }
    return verdict::answered;
}

// The answer's first eight bytes say how many four-byte units follow, whatever its kind.
verdict receive_answer(int fd, clock_ms deadline, std::vector<unsigned char>& answer) {
    answer.assign(8, 0);
    const verdict v = receive(fd, answer.data(), 8, deadline);
    if (v != verdict::answered) {
        answer.clear();
        return v;
    }
    const std::size_t units = std::size_t(answer[6]) | std::size_t(answer[7]) << 8;
    answer.resize(8 + units * 4);
    const verdict rest = receive(fd, answer.data() + 8, units * 4, deadline);
    if (rest != verdict::answered) {
        answer.clear();
    }
    return rest;
}

// One DEPTH of a screen: its TrueColor visuals join `out`.
void read_depth(wire_fields& f, screen_pixels& out) {
    const int depth = int(f.take(1));
    f.skip(1);
    const unsigned long visuals = f.take(2);
    f.skip(4);
    for (unsigned long i = 0; i < visuals && f.whole; ++i) {
        visual v{};
        v.id = f.take(4);
        const unsigned long kind = f.take(1);
        f.skip(3); // bits per RGB value, colormap entries
        v.depth = depth;
        v.red = f.take(4);
        v.green = f.take(4);
        v.blue = f.take(4);
        f.skip(4);
        if (kind == TrueColor && f.whole) {
            out.truecolor.push_back(v);
        }
    }
}

} // namespace

void connection::close() {
    answer.clear();
    answer.shrink_to_fit();
    opcodes.clear();
    atoms.clear();
    sent = 0;
    usable = false;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::vector<unsigned char> request(int major, int minor, const std::vector<unsigned long>& words,
                                   const std::string& text, bool with_text) {
    const std::size_t text_at = 4 + words.size() * 4 + (with_text ? 4 : 0);
    std::vector<unsigned char> out(text_at + (text.size() + 3) / 4 * 4, 0);
    out[0] = (unsigned char)major;
    out[1] = (unsigned char)minor;
    put16(out, 2, out.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        put16(out, 4 + i * 4, words[i] & 0xffff);
        put16(out, 6 + i * 4, (words[i] >> 16) & 0xffff);
    }
    if (with_text) {
        put16(out, text_at - 4, text.size());
        std::memcpy(out.data() + text_at, text.data(), text.size());
    }
    return out;
}

namespace {

// The server's next message: 32 bytes, and for a reply or a generic event the further
// bytes its length gives. The kind is the first byte without the bit of sent events.
verdict receive_message(int fd, clock_ms deadline, std::vector<unsigned char>& message) {
    message.assign(32, 0);
    verdict v = receive(fd, message.data(), 32, deadline);
    const int kind = message[0] & 0x7f;
    if (v == verdict::answered && (kind == 1 || kind == 35)) {
        const std::size_t more = (std::size_t(message[4]) | std::size_t(message[5]) << 8 |
                                  std::size_t(message[6]) << 16 | std::size_t(message[7]) << 24) *
                                 4;
        if (more > (std::size_t(1) << 26)) {
            return verdict::unknown; // no answer the kit asks for is this long
        }
        message.resize(32 + more);
        v = receive(fd, message.data() + 32, more, deadline);
    }
    return v;
}

// Reads the answers to the last `count` requests sent, into `replies`.
bool receive_replies(connection& c, std::size_t count, clock_ms deadline,
                     std::vector<std::vector<unsigned char>>& replies) {
    replies.assign(count, {});
    const unsigned first = c.sent - unsigned(count) + 1;
    std::size_t answered = 0;
    std::vector<unsigned char> message;
    while (answered < count) {
        if (receive_message(c.fd, deadline, message) != verdict::answered) {
            return false;
        }
        const int kind = message[0] & 0x7f;
        if (kind > 1) {
            continue; // an event
        }
        const unsigned sequence = unsigned(message[2]) | unsigned(message[3]) << 8;
        const unsigned index = (sequence - first) & 0xffff;
        if (index >= count) {
            continue; // the answer to an earlier request, no longer waited for
        }
        if (kind == 1) {
            replies[index] = std::move(message);
        }
        answered = index + 1; // the server answers in order; requests without a reply
                              // before this one never will
    }
    return true;
}

} // namespace

bool ask(connection& c, const std::vector<std::vector<unsigned char>>& requests, int seconds,
         std::vector<std::vector<unsigned char>>& replies) {
    replies.clear();
    if (c.fd < 0 || !c.usable) {
        return false;
    }
    const clock_ms deadline = now_ms() + clock_ms(seconds) * 1000;
    std::vector<unsigned char> bytes;
    for (const auto& r : requests) {
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    if (send_all(c.fd, bytes, deadline) != verdict::answered) {
        c.close();
        return false;
    }
    c.sent += unsigned(requests.size());
    if (!receive_replies(c, requests.size(), deadline, replies)) {
        c.close();
        return false;
    }
    return true;
}

namespace {

constexpr int query_extension_opcode = 98;
constexpr int intern_atom_opcode = 16;

std::vector<std::vector<unsigned char>> question_requests(const questions& asked) {
    std::vector<std::vector<unsigned char>> out;
    for (const std::string& name : asked.extensions) {
        out.push_back(request(query_extension_opcode, 0, {}, name, true));
    }
    for (const std::string& name : asked.atoms) {
        out.push_back(request(intern_atom_opcode, 0, {}, name, true));
    }
    return out;
}

// A QueryExtension reply says whether the extension is there (byte 8) and its opcode (9);
// an InternAtom reply holds the atom at byte 8.
void take_answers(connection& c, const questions& asked,
                  const std::vector<std::vector<unsigned char>>& replies) {
    c.opcodes.assign(asked.extensions.size(), 0);
    c.atoms.assign(asked.atoms.size(), 0);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const auto& r = replies[i];
        if (r.size() < 32) {
            continue;
        }
        if (i < asked.extensions.size()) {
            c.opcodes[i] = r[8] == 1 ? r[9] : 0;
        } else {
            unsigned long atom = 0;
            for (std::size_t b = 4; b-- > 0;) {
                atom = atom << 8 | r[8 + b];
            }
            c.atoms[i - asked.extensions.size()] = atom;
        }
    }
}

} // namespace

credentials_sieve::credentials_sieve(std::optional<server> for_server, std::string number,
                                     std::vector<std::string> kinds)
    : server_(std::move(for_server)), number_(std::move(number)), kinds_(std::move(kinds)),
      kept_(kinds_.size()) {}

namespace {

// One field of an entry: a length of two bytes, most significant first, and that many
// bytes. False, with `at` unmoved, where the bytes end first.
bool read_field(const std::vector<char>& bytes, std::size_t& at, std::string* out) {
    if (bytes.size() - at < 2) {
        return false;
    }
    const std::size_t length =
        std::size_t((unsigned char)bytes[at]) << 8 | (unsigned char)bytes[at + 1];
    if (bytes.size() - at - 2 < length) {
        return false;
    }
    if (out != nullptr) {
        out->assign(bytes.data() + at + 2, length);
    }
    at += 2 + length;
    return true;
}

} // namespace

// An entry serves the display as libXau matches it: by its family and address, or either
// family being FamilyWild, and by its display number, or either number being empty.
bool credentials_sieve::serves(const entry& e) const {
    if (!server_) {
        return false;
    }
    const bool where = server_->family == FamilyWild || e.family == FamilyWild ||
                       (e.family == server_->family && e.address == server_->address);
    return where && (number_.empty() || e.number.empty() || e.number == number_);
}

// Entries are parsed where the bytes taken so far hold them whole; the fields of one that
// is not wanted are passed over without being kept.
void credentials_sieve::take(const char* bytes, std::size_t size) {
    partial_.insert(partial_.end(), bytes, bytes + size);
    std::size_t done = 0;
    for (;;) {
        std::size_t at = done;
        if (partial_.size() - at < 2) {
            break;
        }
        entry e;
        e.family =
            (unsigned short)((unsigned char)partial_[at] << 8 | (unsigned char)partial_[at + 1]);
        at += 2;
        if (!read_field(partial_, at, &e.address) || !read_field(partial_, at, &e.number) ||
            !read_field(partial_, at, &e.name) || !read_field(partial_, at, &e.data)) {
            break;
        }
        done = at;
        for (std::size_t k = 0; k < kinds_.size(); ++k) {
            if (!kept_[k] && e.name == kinds_[k] && serves(e)) {
                kept_[k] = std::move(e);
                break;
            }
        }
    }
    partial_.erase(partial_.begin(), partial_.begin() + std::ptrdiff_t(done));
}

const credentials_sieve::entry* credentials_sieve::first(const std::string& kind) const {
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
        if (kinds_[k] == kind && kept_[k]) {
            return &*kept_[k];
        }
    }
    return nullptr;
}

std::size_t credentials_sieve::held() const {
    std::size_t bytes = partial_.capacity();
    for (const auto& e : kept_) {
        if (e) {
            bytes += e->address.size() + e->number.size() + e->name.size() + e->data.size();
        }
    }
    return bytes;
}

void run(const char* name, int seconds, connection& out, const questions& asked) {
    out.close();
    out.result = verdict::unknown;
    const address a = parse(name);
    if (a.route == address::invalid) {
        return;
    }
    const clock_ms deadline = now_ms() + clock_ms(seconds) * 1000;
    const attempt made = connect_to(a, deadline, out.fd);
    if (made != attempt::made) {
        out.result = made == attempt::timed_out ? verdict::silent : verdict::unknown;
        return;
    }
    std::optional<credentials_sieve::entry> cookie;
    if (credentials_once(out.fd, a.number, deadline, cookie) == credentials_read::stalled) {
        out.result = verdict::silent;
        return;
    }
    const Xauth auth = cookie ? as_xauth(*cookie) : Xauth{};
    std::vector<unsigned char> bytes = setup_request(cookie ? &auth : nullptr);
    // The server reads requests sent behind the set-up once it has accepted the client;
    // one that refuses closes the connection with them unread.
    const auto requests = question_requests(asked);
    for (const auto& r : requests) {
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    out.screen = a.screen;
    out.result = send_all(out.fd, bytes, deadline);
    if (out.result == verdict::answered) {
        out.result = receive_answer(out.fd, deadline, out.answer);
    }
    out.sent = unsigned(requests.size());
    std::vector<std::vector<unsigned char>> replies;
    // A server that accepted the client and then answers nothing more is left to SDL as
    // before; the connection only asks no more of it.
    if (out.result == verdict::answered && !out.answer.empty() && out.answer[0] == 1 &&
        receive_replies(out, requests.size(), deadline, replies)) {
        take_answers(out, asked, replies);
        out.usable = true;
    }
}

// The layout of the answer is the X protocol's connection set-up reply: a fixed part, the
// vendor's name, the pixmap formats, then each screen with its depths and their visuals.
bool read_screen(const std::vector<unsigned char>& answer, int screen, screen_pixels& out) {
    out = screen_pixels();
    wire_fields f{answer.data(), answer.size()};
    if (f.take(1) != 1) { // 0 failed, 2 wants more authentication
        return false;
    }
    f.skip(23);
    const std::size_t vendor = f.take(2);
    f.skip(2);
    const unsigned long screens = f.take(1);
    const std::size_t formats = f.take(1);
    f.skip(10);
    f.skip((vendor + 3) / 4 * 4);
    f.skip(formats * 8);
    if (!f.whole || screen < 0 || (unsigned long)screen >= screens) {
        return false;
    }
    for (int s = 0; s <= screen && f.whole; ++s) {
        screen_pixels here;
        here.root = f.take(4);
        f.skip(28);
        here.root_visual = f.take(4);
        f.skip(2);
        here.root_depth = int(f.take(1));
        const unsigned long depths = f.take(1);
        for (unsigned long d = 0; d < depths && f.whole; ++d) {
            read_depth(f, here);
        }
        out = std::move(here);
    }
    if (!f.whole) {
        out = screen_pixels();
    }
    return f.whole;
}

} // namespace display_check
} // namespace genv
