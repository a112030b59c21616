// The display check's reading of display names, where Xlib would connect for each form, so
// that the check covers every path that reaches an X connection; how it meets stand-in
// servers there; and its reading of the screen's visuals from the set-up answer.
#include "display_check.hpp"
#include "free_display.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
// After GoogleTest: X's headers define names such as None that it uses.
#include <X11/X.h>
#include <X11/Xauth.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// "two-loopbacks" stands for a host that resolves to ::1 and then 127.0.0.1, as localhost
// does where the hosts file lists both (Debian 13's does, 12's only 127.0.0.1). Every other
// name resolves as the system resolves it. Defined here, it is the resolver the display
// check in this program calls.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
    using resolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<resolver>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node == nullptr || std::strcmp(node, "two-loopbacks") != 0) {
        return system(node, service, hints, found);
    }
    *found = nullptr;
    addrinfo** tail = found;
    for (const char* address : {"::1", "127.0.0.1"}) {
        addrinfo* one = nullptr;
        if (system(address, service, hints, &one) == 0) {
            *tail = one;
            while (*tail != nullptr) {
                tail = &(*tail)->ai_next;
            }
        }
    }
    return *found != nullptr ? 0 : EAI_NONAME;
}

using genv::display_check::address;
using genv::display_check::connection;
using genv::display_check::credentials_sieve;
using genv::display_check::parse;
using genv::display_check::read_screen;
using genv::display_check::run;
using genv::display_check::screen_pixels;
using genv::display_check::verdict;

namespace {

struct name_case {
    const char* name;
    address::route_kind route;
    const char* host;
    int number;
};

// GoogleTest names a failing case by what this prints: the display name as given.
void PrintTo(const name_case& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

// A case's name spells its display name in the letters, digits and underscores GoogleTest
// allows: each run of letters and digits as it is, each other character as a word, parts
// joined by underscores, so that no two display names share a name (":12.3" is
// colon_12_dot_3, "" is empty).
std::string spell(const std::string& name) {
    const std::map<char, std::string> words = {
        {':', "colon"}, {'.', "dot"}, {'/', "slash"}, {'[', "open"}, {']', "close"}};
    std::string out;
    bool in_run = false;
    for (const char* p = name.c_str(); *p != '\0'; ++p) {
        const bool alnum = std::isalnum(static_cast<unsigned char>(*p)) != 0;
        if (!out.empty() && !(alnum && in_run)) {
            out += '_';
        }
        const auto word = words.find(*p);
        out += alnum                 ? std::string(1, *p)
               : word != words.end() ? word->second
                                     : "char_" + std::to_string(static_cast<unsigned char>(*p));
        in_run = alnum;
    }
    return out.empty() ? "empty" : out;
}

std::string spelled(const ::testing::TestParamInfo<name_case>& info) {
    return spell(info.param.name);
}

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

const name_case name_cases[] = {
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
    name_case{":1x", address::invalid, "", 0}, name_case{"decnet/host:0", address::invalid, "", 0}};

INSTANTIATE_TEST_SUITE_P(Table, DisplayName, ::testing::ValuesIn(name_cases), spelled);

// A directory of the test's own, removed when the program ends, with a socket file that
// listens and never accepts, "socket", a regular file named as one with a screen,
// "socket.3", and a regular file, "plain", whose name an abstract socket also listens on.
// Its name has no '.', which xcb would take for the start of a screen number.
class socket_directory {
  public:
    socket_directory() {
        char name[] = "/tmp/display-check-test-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            return;
        }
        name_ = name;
        std::ofstream(name_ + "/socket.3").put('x');
        std::ofstream(name_ + "/plain").put('x');
        file_ = listen_at(name_ + "/socket", false);
        abstract_ = listen_at(name_ + "/plain", true);
    }
    ~socket_directory() {
        ::close(file_);
        ::close(abstract_);
        for (const char* f : {"/socket", "/socket.3", "/plain"}) {
            ::unlink((name_ + f).c_str());
        }
        ::rmdir(name_.c_str());
    }
    const std::string& name() const { return name_; }

  private:
    static int listen_at(const std::string& path, bool abstract) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + abstract, path.c_str(), path.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(s, 4) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
    std::string name_;
    int file_ = -1, abstract_ = -1;
};

const std::string& directory() {
    static const socket_directory made;
    return made.name();
}

// True when the running libxcb reads a name as the path of a socket file, as 1.16 and
// later do; then so must the check, and before that the check refuses such names as xcb
// does, and Xlib fails at once.
bool xcb_reads_paths() {
    char* host = nullptr;
    int number = 0, screen = 0;
    const std::string name = directory() + "/socket";
    const bool reads = xcb_parse_display(name.c_str(), &host, &number, &screen) != 0;
    std::free(host);
    return reads;
}

struct path_case {
    const char* before;        // what comes before the directory's name
    const char* after;         // what follows it
    address::route_kind route; // with a libxcb that reads paths
    const char* path;          // the socket file's, after the directory's name
    int screen;
};

// A failing case is named by its display name, the test's directory written <dir>.
void PrintTo(const path_case& c, std::ostream* os) {
    *os << '"' << c.before << "<dir>" << c.after << '"';
}

class SocketPath : public ::testing::TestWithParam<path_case> {};

TEST_P(SocketPath, is_read_as_the_running_xcb_reads_it) {
    const path_case& c = GetParam();
    ASSERT_FALSE(directory().empty());
    const std::string name = c.before + directory() + c.after;
    const address a = parse(name.c_str());
    if (!xcb_reads_paths()) {
        EXPECT_EQ(a.route, address::invalid) << name;
        return;
    }
    EXPECT_EQ(a.route, c.route) << name;
    if (c.route == address::socket_file) {
        EXPECT_EQ(a.path, directory() + c.path) << name;
        EXPECT_EQ(a.screen, c.screen) << name;
        EXPECT_EQ(a.number, 0) << name; // the credentials are those of display 0
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SocketPath,
                         ::testing::Values(
                             // The file, with or without "unix:", and a screen number after a '.'.
                             path_case{"", "/socket", address::socket_file, "/socket", 0},
                             path_case{"unix:", "/socket", address::socket_file, "/socket", 0},
                             path_case{"", "/socket.2", address::socket_file, "/socket", 2},
                             path_case{"unix:", "/socket.12", address::socket_file, "/socket", 12},
                             // A file whose own name ends in ".3" is the whole path.
                             path_case{"", "/socket.3", address::socket_file, "/socket.3", 0},
                             // Names xcb refuses: a screen number that starts with 0 or is followed
                             // by more, no such file, and a display number after the path.
                             path_case{"", "/socket.0", address::invalid, "", 0},
                             path_case{"", "/socket.02", address::invalid, "", 0},
                             path_case{"unix:", "/socket.2x", address::invalid, "", 0},
                             path_case{"", "/missing", address::invalid, "", 0},
                             path_case{"unix:", "/missing.1", address::invalid, "", 0},
                             path_case{"", "/socket:0", address::invalid, "", 0}),
                         [](const auto& info) {
                             return spell(std::string(info.param.before) + "dir" +
                                          info.param.after);
                         });

// Wherever the running libxcb reads a name, the check reads the same screen; a path to a
// socket file is always checked, at that file; and any other name the check connects for
// has the display number xcb read.
TEST(DisplayAddress, agrees_with_the_running_xcb) {
    std::vector<std::string> names;
    for (const name_case& c : name_cases) {
        names.push_back(c.name);
    }
    for (const char* after : {"/socket", "/socket.2", "/socket.3", "/plain", ""}) {
        names.push_back(directory() + after);
        names.push_back("unix:" + directory() + after);
    }
    for (const std::string& name : names) {
        char* host = nullptr;
        int number = 0, screen = 0;
        if (xcb_parse_display(name.c_str(), &host, &number, &screen) == 0) {
            continue;
        }
        const std::string xcb_host = host;
        std::free(host);
        const address a = parse(name.c_str());
        EXPECT_EQ(a.screen, screen) << name;
        if (xcb_host[0] == '/') {
            EXPECT_EQ(a.route, address::socket_file) << name;
            EXPECT_EQ(a.path, xcb_host) << name;
        } else if (a.route != address::invalid) {
            EXPECT_EQ(a.number, number) << name;
        }
    }
}

// The check connects to a socket file named by its path, and to nothing else: a socket
// that listens and never answers is silent, and a regular file is no socket even where an
// abstract socket of the same name listens, as xcb sees it.
TEST(DisplayCheck, a_path_is_checked_at_its_socket_file_alone) {
    ASSERT_FALSE(directory().empty());
    connection listening;
    run((directory() + "/socket").c_str(), 1, listening);
    EXPECT_EQ(listening.result, xcb_reads_paths() ? verdict::silent : verdict::unknown);
    connection plain;
    run((directory() + "/plain").c_str(), 1, plain);
    EXPECT_EQ(plain.result, verdict::unknown);
}

// How one of a display's addresses meets a client: nothing listens there; a server takes
// the connection and never answers; a local socket's backlog is full and nobody accepts;
// or a server sends the stand-in's answer and then nothing more.
enum class meets { refuses, never_answers, full_backlog, sends };

// A stand-in display on a display number of its own, at TCP on 127.0.0.1 and on ::1 and
// at the abstract local socket, each address meeting clients its own way. It keeps what
// the last client served sent it.
class stand_in_display {
  public:
    stand_in_display(meets v4, meets v6, meets local, std::string answer = {})
        : answer_(std::move(answer)), held_(840 + getpid() % 50) {
        const meets ways[3] = {v4, v6, local};
        const free_display::address addresses[3] = {free_display::tcp_v4, free_display::tcp_v6,
                                                    free_display::abstract_socket};
        for (int i = 0; i < 3; ++i) {
            set_up(held_.socket(addresses[i]), ways[i]);
        }
        server_ = std::thread([this] { serve(); });
    }
    ~stand_in_display() {
        stop_ = true;
        server_.join();
        for (int fd : others_) {
            ::close(fd);
        }
    }
    int number() const { return held_.number(); }
    std::string request() {
        std::lock_guard<std::mutex> hold(lock_);
        return request_;
    }

  private:
    // An address that refuses stays bound without listening, so that no server takes it
    // meanwhile. A full backlog: listening with room for none, and connections made until
    // the next one finds no room (a local socket refuses it at once, TCP drops it).
    void set_up(int fd, meets way) {
        if (way == meets::refuses) {
            return;
        }
        ::listen(fd, way == meets::full_backlog ? 0 : 16);
        if (way == meets::sends) {
            serving_.push_back(fd);
        }
        for (int i = 0; i < 8 && way == meets::full_backlog; ++i) {
            sockaddr_storage to{};
            socklen_t length = sizeof to;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&to), &length);
            const int filler =
                ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            others_.push_back(filler);
            if (::connect(filler, reinterpret_cast<sockaddr*>(&to), length) != 0 &&
                errno == EAGAIN) {
                break;
            }
        }
    }
    // Accepts on each sending address, reads the client's set-up request whole, sends the
    // answer, and keeps the connection open.
    void serve() {
        while (!stop_) {
            std::vector<pollfd> p;
            for (int fd : serving_) {
                p.push_back({fd, POLLIN, 0});
            }
            if (::poll(p.data(), p.size(), 20) <= 0) {
                continue;
            }
            for (const pollfd& ready : p) {
                if ((ready.revents & POLLIN) == 0) {
                    continue;
                }
                const int client = ::accept4(ready.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    continue;
                }
                others_.push_back(client);
                const std::string got = read_request(client);
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    request_ = got;
                }
                [[maybe_unused]] const ssize_t n =
                    ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
        }
    }
    // The set-up request: 12 bytes, then the credentials' name and data, each padded.
    static std::string read_request(int client) {
        std::string got;
        auto whole = [&got] {
            if (got.size() < 12) {
                return false;
            }
            auto padded = [&got](std::size_t at) {
                const std::size_t n = std::size_t((unsigned char)got[at]) |
                                      std::size_t((unsigned char)got[at + 1]) << 8;
                return (n + 3) / 4 * 4;
            };
            return got.size() >= 12 + padded(6) + padded(8);
        };
        char buffer[4096];
        pollfd p{client, POLLIN, 0};
        while (!whole() && ::poll(&p, 1, 2000) > 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, std::size_t(n));
        }
        return got;
    }
    std::string answer_;
    free_display held_;
    std::vector<int> serving_, others_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string request_;
    std::thread server_;
};

// A successful set-up answer whose header announces `units` four-byte units after it, of
// which `sent` are sent.
std::string answer_of(std::size_t units, std::size_t sent) {
    std::string out = {1, 0, 11, 0, 0, 0, char(units & 0xff), char(units >> 8)};
    return out + std::string(sent * 4, '\0');
}

struct server_case {
    const char* name;
    const char* before_number; // the display name, up to its number
    meets v4, v6, local;
    std::string answer;
    verdict expected;
};

void PrintTo(const server_case& c, std::ostream* out) {
    *out << c.name;
}

// The check tries every address Xlib would, and only those, and waits as Xlib would: a
// display it finds silent ends the game with status 1 within its seconds, where Xlib
// would wait for ever; one it finds unreachable is left to Xlib, which fails at once.
class DisplayServer : public ::testing::TestWithParam<server_case> {};

TEST_P(DisplayServer, is_met_where_and_as_xlib_would_meet_it) {
    const server_case& c = GetParam();
    stand_in_display display(c.v4, c.v6, c.local, c.answer);
    ASSERT_GE(display.number(), 0);
    const std::string name = c.before_number + std::to_string(display.number());
    connection checked;
    run(name.c_str(), 1, checked);
    EXPECT_EQ(int(checked.result), int(c.expected)) << name;
}

using m = meets;
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayServer,
    ::testing::Values(
        // ::1 refuses (on TCP, once the attempt is under way) and 127.0.0.1 is tried next.
        server_case{"refusing_ipv6_then_silent_ipv4", "two-loopbacks:", m::never_answers,
                    m::refuses, m::refuses, "", verdict::silent},
        // Xlib's blocking connection waits for room in a full backlog.
        server_case{"local_socket_with_full_backlog", ":", m::refuses, m::refuses, m::full_backlog,
                    "", verdict::silent},
        // 1 KB of an answer of 1,032 bytes, whose length needs both bytes of its field.
        server_case{"1_kb_of_a_longer_answer", "127.0.0.1:", m::sends, m::refuses, m::refuses,
                    answer_of(256, 254), verdict::silent},
        server_case{"whole_answer_of_1_kb", "127.0.0.1:", m::sends, m::refuses, m::refuses,
                    answer_of(256, 256), verdict::answered},
        // inet/ and inet6/ keep to their own family, whatever the other holds.
        server_case{"inet_passes_over_silent_ipv6", "inet/two-loopbacks:", m::sends,
                    m::never_answers, m::refuses, answer_of(0, 0), verdict::answered},
        server_case{"inet6_passes_over_silent_ipv4", "inet6/two-loopbacks:", m::never_answers,
                    m::refuses, m::refuses, "", verdict::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// A cookie file of one entry for this host by its name, for display `number`.
bool write_local_cookie(const std::string& path, int number, const std::string& cookie) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string display = std::to_string(number);
    char kind[] = "MIT-MAGIC-COOKIE-1";
    Xauth entry{};
    entry.family = FamilyLocal;
    entry.address_length = (unsigned short)std::strlen(host);
    entry.address = host;
    entry.number_length = (unsigned short)display.size();
    entry.number = const_cast<char*>(display.data());
    entry.name_length = sizeof kind - 1;
    entry.name = kind;
    entry.data_length = (unsigned short)cookie.size();
    entry.data = const_cast<char*>(cookie.data());
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out != nullptr && XauWriteAuth(out, &entry) == 1;
    return out != nullptr && std::fclose(out) == 0 && written;
}

// A server on the loopback address, reached over TCP, is this host, as xcb has it: the
// check brings the cookie the user's file holds for the host by its name, so a server that
// wants one accepts the check's connection (one it rejected would log so, and over
// ssh -X a line would appear on the terminal).
TEST(DisplayCheck, brings_the_local_cookie_to_a_server_on_the_loopback_address) {
    const std::string cookie = "0123456789abcdef";
    char made[] = "/tmp/display-check-cookie-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string file = std::string(made) + "/user.auth";
    for (const char* before_number : {"127.0.0.1:", "localhost:", "two-loopbacks:"}) {
        SCOPED_TRACE(before_number);
        stand_in_display display(m::sends, m::sends, m::refuses, answer_of(0, 0));
        ASSERT_GE(display.number(), 0);
        ASSERT_TRUE(write_local_cookie(file, display.number(), cookie));
        // The check points XAUTHORITY at a copy of its own: the user's file, each time.
        ::setenv("XAUTHORITY", file.c_str(), 1);
        const std::string name = before_number + std::to_string(display.number());
        connection checked;
        run(name.c_str(), 1, checked);
        EXPECT_EQ(checked.result, verdict::answered);
        const std::string request = display.request();
        EXPECT_NE(request.find("MIT-MAGIC-COOKIE-1"), std::string::npos) << name;
        EXPECT_NE(request.find(cookie), std::string::npos) << name;
    }
    ::unsetenv("XAUTHORITY");
    ::unlink(file.c_str());
    ::rmdir(made);
}

TEST(DisplayAddress, port_and_socket_follow_the_display_number) {
    const address a = parse("somehost:17.1");
    EXPECT_EQ(a.port(), 6017);
    EXPECT_EQ(parse(":0000795").socket_path(), "/tmp/.X11-unix/X795");
}

TEST(DisplayAddress, no_name_is_invalid) {
    EXPECT_EQ(parse(nullptr).route, address::invalid);
}

TEST(DisplayAddress, screen_number_follows_the_dot) {
    EXPECT_EQ(parse(":3.2").screen, 2);
    EXPECT_EQ(parse("host:3").screen, 0);
}

// A set-up answer as an X server sends it to a client that asked in little-endian order.
struct answer_builder {
    std::vector<unsigned char> bytes;
    void put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bytes.push_back((unsigned char)(v >> (8 * i)));
        }
    }
    void visual(std::uint32_t id, int kind, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        put(id, 4), put(kind, 1), put(8, 1), put(256, 2), put(r, 4), put(g, 4), put(b, 4);
        put(0, 4);
    }
    struct depth_of {
        int depth;
        std::vector<std::uint32_t> ids; // TrueColor, 10 or 8 bits a channel by depth
    };
    void screen(std::uint32_t root_visual, int root_depth, const std::vector<depth_of>& depths) {
        put(0x100, 4), put(0x20, 4), put(0xffffff, 4), put(0, 4), put(0, 4);
        put(1024, 2), put(768, 2), put(270, 2), put(203, 2), put(1, 2), put(1, 2);
        put(root_visual, 4), put(0, 1), put(0, 1), put(root_depth, 1), put(depths.size(), 1);
        for (const depth_of& d : depths) {
            put(d.depth, 1), put(0, 1), put(d.ids.size(), 2), put(0, 4);
            for (std::uint32_t id : d.ids) {
                if (d.depth == 30) {
                    visual(id, 4, 0x3ff00000, 0xffc00, 0x3ff);
                } else {
                    visual(id, id == 0x99 ? 3 : 4, 0xff0000, 0xff00, 0xff);
                }
            }
        }
    }
    // The answer to a set-up, its screens given by `screens`.
    static std::vector<unsigned char> with(const std::function<void(answer_builder&)>& screens,
                                           int count) {
        answer_builder body;
        body.put(12101004, 4), body.put(0x400000, 4), body.put(0x1fffff, 4), body.put(256, 4);
        body.put(5, 2), body.put(65535, 2), body.put(count, 1), body.put(2, 1);
        body.put(0, 4), body.put(8, 1), body.put(247, 1), body.put(0, 4);
        for (char c : std::string("Xorg\0\0\0\0", 8)) { // the vendor, padded to 4
            body.put((unsigned char)c, 1);
        }
        body.put(0x00202001, 4), body.put(0, 4), body.put(0x00202018, 4), body.put(0, 4);
        screens(body);
        answer_builder all;
        all.put(1, 1), all.put(0, 1), all.put(11, 2), all.put(0, 2);
        all.put(body.bytes.size() / 4, 2);
        all.bytes.insert(all.bytes.end(), body.bytes.begin(), body.bytes.end());
        return all.bytes;
    }
};

// Two screens: 0 of 24 bits, 1 of 30 bits with 8-bit visuals at depth 24 beside the root's
// (0x99 there is no TrueColor visual, and is left out).
std::vector<unsigned char> two_screens() {
    return answer_builder::with(
        [](answer_builder& b) {
            b.screen(0x21, 24, {{24, {0x21, 0x22}}, {1, {}}});
            b.screen(0x41, 30, {{30, {0x41, 0x42}}, {24, {0x51, 0x99}}, {32, {0x61}}});
        },
        2);
}

TEST(SetupAnswer, screen_visuals_are_read_for_the_screen_asked_for) {
    const std::vector<unsigned char> answer = two_screens();
    screen_pixels s;
    ASSERT_TRUE(read_screen(answer, 1, s));
    EXPECT_EQ(s.root_visual, 0x41u);
    EXPECT_EQ(s.root_depth, 30);
    std::vector<unsigned long> ids;
    for (const auto& v : s.truecolor) {
        ids.push_back(v.id);
    }
    EXPECT_EQ(ids, (std::vector<unsigned long>{0x41, 0x42, 0x51, 0x61}));
    EXPECT_EQ(s.truecolor[0].red, 0x3ff00000u);
    EXPECT_EQ(s.truecolor[2].depth, 24);
    EXPECT_EQ(s.truecolor[2].green, 0xff00u);
    ASSERT_TRUE(read_screen(answer, 0, s));
    EXPECT_EQ(s.root_depth, 24);
    EXPECT_EQ(s.truecolor.size(), 2u);
}

// A refusal, a screen the server does not have, and an answer cut short anywhere, or
// claiming more than it holds, are read as nothing, and never past their end.
TEST(SetupAnswer, answers_without_that_screen_whole_give_nothing) {
    const std::vector<unsigned char> answer = two_screens();
    screen_pixels s;
    EXPECT_FALSE(read_screen(answer, 2, s));
    EXPECT_FALSE(read_screen(answer, -1, s));
    std::vector<unsigned char> refused = answer;
    refused[0] = 0;
    EXPECT_FALSE(read_screen(refused, 0, s));
    for (std::size_t cut = 0; cut < answer.size(); ++cut) {
        const std::vector<unsigned char> part(answer.begin(), answer.begin() + long(cut));
        EXPECT_FALSE(read_screen(part, 1, s)) << "cut at " << cut;
        EXPECT_TRUE(s.truecolor.empty());
    }
    std::vector<unsigned char> too_many = answer;
    too_many[24] = too_many[25] = 0xff; // the vendor's name claimed 65,535 bytes long
    EXPECT_FALSE(read_screen(too_many, 0, s));
}

} // namespace

namespace {

// One entry of a credentials file in libXau's format: the family, then four fields each
// with a length of two bytes, most significant first.
std::string auth_bytes(unsigned short family, const std::string& address, const std::string& number,
                       const std::string& name, const std::string& data) {
    std::string out{char(family >> 8), char(family & 0xff)};
    for (const std::string* field : {&address, &number, &name, &data}) {
        out += char(field->size() >> 8);
        out += char(field->size() & 0xff);
        out += *field;
    }
    return out;
}

constexpr char cookie_name[] = "MIT-MAGIC-COOKIE-1";
constexpr char xdm_name[] = "XDM-AUTHORIZATION-1";

struct sieve_case {
    const char* name;
    std::string file;
};

void PrintTo(const sieve_case& c, std::ostream* os) {
    *os << c.name;
}

const credentials_sieve::server local_host{FamilyLocal, "thishost"};
const std::string display_number = "7";

const sieve_case sieve_cases[] = {
    {"empty", ""},
    {"the display's own cookie", auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"other displays first", auth_bytes(FamilyLocal, "thishost", "8", cookie_name, "eight") +
                                 auth_bytes(FamilyLocal, "thishost", "70", cookie_name, "seventy") +
                                 auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"other hosts and families first",
     auth_bytes(FamilyLocal, "otherhost", "7", cookie_name, "other") +
         auth_bytes(FamilyInternet, "thishost", "7", cookie_name, "tcp") +
         auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"the first of two is taken",
     auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "first") +
         auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "second")},
    {"any display, then the own", auth_bytes(FamilyLocal, "thishost", "", cookie_name, "any") +
                                      auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"any server", auth_bytes(FamilyLocal, "thishost", "8", cookie_name, "eight") +
                       auth_bytes(FamilyWild, "", "7", cookie_name, "wild")},
    {"another kind first", auth_bytes(FamilyLocal, "thishost", "7", "SUN-DES-1", "des") +
                               auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"XDM after the cookie",
     auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own") +
         auth_bytes(FamilyLocal, "thishost", "7", xdm_name, "0123456789abcdef")},
    {"XDM before the cookie",
     auth_bytes(FamilyLocal, "thishost", "7", xdm_name, "0123456789abcdef") +
         auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"an entry cut short at the end",
     auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own").substr(0, 30)},
    {"a whole entry, then one cut short",
     auth_bytes(FamilyLocal, "thishost", "8", cookie_name, "eight") +
         auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own").substr(0, 30)},
    {"long fields passed over",
     auth_bytes(FamilyLocal, std::string(65535, 'h'), "7", cookie_name, std::string(65535, 'd')) +
         auth_bytes(FamilyLocal, "thishost", "7", cookie_name, "own")},
    {"zeros", std::string(1000, '\0')},
};

// What libXau itself chooses from the file for the display, of one kind.
std::optional<std::string> libxau_choice(const std::string& file, const char* kind) {
    char path[] = "/tmp/display-check-sieve-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, file.data(), file.size()), ssize_t(file.size()));
    ::close(fd);
    ::setenv("XAUTHORITY", path, 1);
    char* names[] = {const_cast<char*>(kind)};
    const int lengths[] = {int(std::strlen(kind))};
    Xauth* best = XauGetBestAuthByAddr(
        local_host.family, (unsigned short)local_host.address.size(), local_host.address.data(),
        (unsigned short)display_number.size(), display_number.data(), 1, names, lengths);
    ::unsetenv("XAUTHORITY");
    ::unlink(path);
    if (best == nullptr) {
        return std::nullopt;
    }
    std::string data(best->data, best->data_length);
    XauDisposeAuth(best);
    return data;
}

} // namespace

// The entries the check keeps of a credentials file as it streams past are the ones libXau
// chooses from the whole file, of either kind, however the file's bytes arrive: all at
// once, a byte at a time, or in chunks that end in the middle of fields.
struct CredentialsSieve : ::testing::TestWithParam<sieve_case> {};

TEST_P(CredentialsSieve, keeps_what_libxau_chooses_from_the_whole_file) {
    const std::string& file = GetParam().file;
    for (const std::size_t chunk : {file.size() + 1, std::size_t(1), std::size_t(7)}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        credentials_sieve sieve(local_host, display_number, {xdm_name, cookie_name});
        for (std::size_t at = 0; at < file.size(); at += chunk) {
            sieve.take(file.data() + at, std::min(chunk, file.size() - at));
        }
        for (const char* kind : {xdm_name, cookie_name}) {
            const credentials_sieve::entry* kept = sieve.first(kind);
            const std::optional<std::string> chosen = libxau_choice(file, kind);
            ASSERT_EQ(kept != nullptr, chosen.has_value()) << kind;
            if (kept != nullptr) {
                EXPECT_EQ(kept->data, *chosen) << kind;
                EXPECT_EQ(kept->name, kind);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CredentialsSieve, ::testing::ValuesIn(sieve_cases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             }
                             return name;
                         });

// However much the file holds, the sieve holds at most one entry read in part and the
// entries it keeps: 256 MB of zeros (25 million empty entries), of random bytes (entries
// with fields of any length), or of cookies for other displays leave it a few hundred
// kilobytes, and a server that is not known keeps nothing.
TEST(CredentialsSieve, holds_a_bounded_amount_whatever_the_file_holds) {
    std::string zeros(std::size_t(1) << 16, '\0'), random(zeros.size(), '\0'), others;
    std::uint32_t state = 12345;
    for (char& c : random) {
        state = state * 1103515245 + 12345;
        c = char(state >> 24);
    }
    while (others.size() < zeros.size()) {
        others += auth_bytes(FamilyLocal, "thishost", "8", cookie_name, "0123456789abcdef");
    }
    constexpr std::size_t bound = std::size_t(1) << 20;
    for (const std::string* chunk : {&zeros, &random, &others}) {
        credentials_sieve sieve(local_host, display_number, {xdm_name, cookie_name});
        credentials_sieve unknown(std::nullopt, display_number, {cookie_name});
        for (int i = 0; i < 4096; ++i) {
            sieve.take(chunk->data(), chunk->size());
            unknown.take(chunk->data(), chunk->size());
            ASSERT_LE(sieve.held(), bound) << "after " << i + 1 << " chunks";
        }
        const std::string own = auth_bytes(FamilyWild, "", "", cookie_name, "own");
        unknown.take(own.data(), own.size());
        EXPECT_EQ(unknown.first(cookie_name), nullptr);
    }
}
