// The delaying proxy's process: it follows each connection's requests and the server's
// answers far enough to count round trips, refuse an extension, cut or stall the link.
#include "delay_proxy.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Follows a client's byte stream far enough to see each request's major opcode: the
// connection set-up first, then requests by their lengths (BIG-REQUESTS included).
class request_reader {
  public:
    // The major and minor opcode of the request of this sequence number, as major * 256 +
    // minor; a core request's minor is the byte after its major opcode, of no meaning.
    unsigned request_of(unsigned sequence) const { return sent_[sequence & 0xffff]; }
    // The number of requests read so far.
    unsigned sent() const { return sequence_; }
    // True when the bytes hold the start of a request with this opcode. A request of the
    // extension `refused` other than its version query has its minor opcode replaced by
    // one the extension does not have, so that the server refuses it with BadRequest;
    // request_of() still gives the request as the client sent it.
    bool holds(char* data, std::size_t n, int opcode, int refused = 0) {
        bool found = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            head_ += data[i];
            if (set_up_ && refused != 0 && head_.size() == 2 &&
                (unsigned char)head_[0] == refused && head_[1] != 0) {
                data[i] = char(refused_minor);
            }
            found = found || take_head(opcode);
        }
        return found;
    }
    // The minor opcode a refused request is sent with.
    static constexpr int refused_minor = 0xff;

  private:
    unsigned value(std::size_t at, std::size_t size) const {
        unsigned v = 0;
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned byte = (unsigned char)head_[at + k];
            v |= little_ ? byte << (8 * k) : byte << (8 * (size - 1 - k));
        }
        return v;
    }
    bool take_head(int opcode) {
        if (!set_up_) {
            if (head_.size() < 12) {
                return false;
            }
            little_ = head_[0] == 'l';
            skip_ = (value(6, 2) + 3) / 4 * 4 + (value(8, 2) + 3) / 4 * 4;
            set_up_ = true;
            head_.clear();
            return false;
        }
        if (head_.size() < 4 || (head_.size() < 8 && value(2, 2) == 0)) {
            return false;
        }
        const bool big = value(2, 2) == 0;
        const std::size_t units = big ? value(4, 4) : value(2, 2);
        const bool match = (unsigned char)head_[0] == opcode;
        sent_[++sequence_ & 0xffff] =
            std::uint16_t((unsigned char)head_[0] << 8 | (unsigned char)head_[1]);
        skip_ = units * 4 > head_.size() ? units * 4 - head_.size() : 0;
        head_.clear();
        return match;
    }
    bool set_up_ = false, little_ = true;
    std::string head_;
    std::size_t skip_ = 0;
    unsigned sequence_ = 0;
    std::vector<std::uint16_t> sent_ = std::vector<std::uint16_t>(65536);
};

// Follows the server's byte stream to a client far enough to tell its messages apart: the
// set-up answer first, then 32-byte errors, replies and events, replies and the input
// extension's generic events with more bytes after them. Each is counted in `seen`; read()
// says whether the bytes began an answer a client waits for, the set-up's or a reply.
// Clients of this suite and the game ask in the byte order of this machine, little-endian.
class answer_reader {
  public:
    // An error that answers a request of the extension `refused` names the request's own
    // minor opcode again, as a server that refuses the extension's requests would.
    bool read(char* data, std::size_t n, proxy_counts& seen, const request_reader& requests,
              int refused = 0) {
        first_reply_ = -1;
        awaited_end_ = -1;
        const long before = seen.replies + set_up_;
        for (std::size_t i = 0; i < n; ++i) {
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            head_ += data[i];
            if (set_up_ && refused != 0 && (head_.size() == 9 || head_.size() == 10) &&
                head_[0] == 0) {
                const unsigned asked = requests.request_of(unsigned(value(2, 2)));
                if (int(asked >> 8) == refused) {
                    data[i] = head_.size() == 9 ? char(asked & 0xff) : 0;
                }
            }
            if (take_head(seen) && awaited_ != 0 && kind_ == awaited_) {
                awaited_ = 0;
                awaited_end_ = long(i + 1);
            }
        }
        return seen.replies + set_up_ != before;
    }
    // Looks for the next event of this type from the next read() on.
    void await_event(int type) { awaited_ = type; }
    // Where the awaited event ended in the last read(): the number of its bytes up to and
    // including the event, or -1 where it did not come then.
    long awaited_end() const { return awaited_end_; }
    // True between two of the server's messages, where another can be put.
    bool between_messages() const { return set_up_ && skip_ == 0 && head_.empty(); }

  private:
    std::size_t value(std::size_t at, std::size_t size) const {
        std::size_t v = 0;
        for (std::size_t k = 0; k < size; ++k) {
            v |= std::size_t((unsigned char)head_[at + k]) << (8 * k);
        }
        return v;
    }
    // True when the bytes so far end a message of 32 bytes, whose kind is then in kind_.
    bool take_head(proxy_counts& seen) {
        if (!set_up_) {
            if (head_.size() == 8) {
                skip_ = value(6, 2) * 4;
                set_up_ = true;
                head_.clear();
            }
            return false;
        }
        if (head_.size() < 32) {
            return false;
        }
        const int kind = (unsigned char)head_[0] & 0x7f;
        kind_ = kind;
        if (kind > 1) {
            events_.push_back(kind);
        }
        if (kind == 1) {
            ++seen.replies;
            if (first_reply_ < 0) {
                first_reply_ = long(value(2, 2));
            }
        } else if (kind == 35) {
            ++seen.generic_events;
        }
        skip_ = kind == 1 || kind == 35 ? value(4, 4) * 4 : 0;
        head_.clear();
        return skip_ == 0;
    }

  public:
    // The sequence number of the first reply the last read() began, or -1.
    long first_reply_ = -1;
    // The kinds of the events read so far, for the log.
    std::vector<int> events_;

  private:
    bool set_up_ = false;
    std::string head_;
    std::size_t skip_ = 0;
    int kind_ = 0, awaited_ = 0;
    long awaited_end_ = -1;
};

// What the server sent, held back until `due`.
struct held_bytes {
    clock_type::time_point due;
    std::string bytes;
    bool answers;
};

// One client's connection through the proxy, and what the server sent it that is not due
// yet.
struct proxied {
    proxied(int client_end, int server_end, long number)
        : client(client_end), server(server_end), index(number) {}
    int client, server;
    long index; // in the order connections were made, from 0
    std::deque<held_bytes> held;
    request_reader requests;
    answer_reader answers;
    bool answered = false; // the server has sent this connection something
    // Once stalled, the connection has been sent the start of an event whose rest never
    // comes, and the server's later bytes are dropped.
    bool stalled = false;
    // Asked to stall while the server was in the middle of a message.
    bool stall_pending = false;
    // Holding: the event awaited has been sent, and what the server sent since waits here
    // for the client's next request (see delay_proxy::hold_after_event).
    bool holding = false;
    std::string withheld;
};

// The first 32 bytes of an X input extension event (a GenericEvent) whose length promises
// 4,000 bytes more: what a link that breaks in the middle of an event leaves a client.
std::string start_of_long_event() {
    std::string e(32, '\0');
    e[0] = 35;
    e[1] = char(131);
    const std::uint32_t units = 1000;
    std::memcpy(&e[4], &units, sizeof units);
    return e;
}

// An answer that arrives while an earlier one to the same connection is still held back
// was asked for without waiting for that one: the same round trip.
void count_round_trip(const proxied& c, bool answers, proxy_counts& seen, FILE* log) {
    const bool one_held =
        std::any_of(c.held.begin(), c.held.end(), [](const held_bytes& h) { return h.answers; });
    if (answers && !one_held) {
        if (log != nullptr) {
            const unsigned r = c.answers.first_reply_ < 0
                                   ? 0
                                   : c.requests.request_of(unsigned(c.answers.first_reply_));
            std::fprintf(
                log, "%.3f connection %ld request %u.%u\n",
                std::chrono::duration<double>(clock_type::now().time_since_epoch()).count(),
                c.index, r >> 8, r & 0xff);
            std::fflush(log);
        }
        ++seen.round_trips;
        if (c.index < proxy_counts::most_connections) {
            ++seen.round_trips_of[c.index];
        }
    }
}

// For a developer: a line in the log, if there is one, with the time and the connection.
void log_time(FILE* log, long connection, const char* what) {
    if (log != nullptr) {
        std::fprintf(log, "%.3f connection %ld %s\n",
                     std::chrono::duration<double>(clock_type::now().time_since_epoch()).count(),
                     connection, what);
        std::fflush(log);
    }
}

// The commands on the proxy's pipe.
constexpr unsigned char stall_command = 's', hold_command = 'h';

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

// The proxy's settings, as delay_proxy's constructor takes them, and the end of the pipe
// on which two bytes ask it to stall every connection in the middle of an event or to hold
// each back after an event: the command, then its opcode or event type.
struct proxy_setup {
    milliseconds delay;
    int cut_at_request;
    milliseconds first_set_up_delay;
    int refused_extension;
    int stall_requests;
};

// Puts the start of a long event on each connection still open, between two messages of
// the server's, and stalls it; a connection in the middle of a message stalls once that
// message is through. A connection stalled already gets 100 more of the event's bytes.
void stall(proxied& c, bool asked, proxy_counts& seen) {
    const auto due = c.held.empty() ? clock_type::now() : c.held.back().due;
    if (asked && c.stalled) {
        c.held.push_back({due, std::string(100, '\0'), false});
    } else if ((asked || c.stall_pending) && !c.stalled) {
        c.stall_pending = !c.answers.between_messages();
        if (!c.stall_pending) {
            c.stalled = true;
            ++seen.stalled;
            c.held.push_back({due, start_of_long_event(), false});
        }
    }
}

void stall_where_possible(std::vector<proxied>& conns, bool asked, proxy_counts& seen) {
    for (proxied& c : conns) {
        stall(c, asked, seen);
    }
}

[[noreturn]] void run_proxy(int listener, const std::string& server_socket,
                            const proxy_setup& setup, proxy_counts& seen) {
    const milliseconds delay = setup.delay;
    const int cut_at_request = setup.cut_at_request;
    const milliseconds first_set_up_delay = setup.first_set_up_delay;
    std::vector<proxied> conns;
    char buf[65536];
    // The major opcode of the request at which to stall, 0 for none.
    int stall_at = 0;
    // For a developer: each round trip, its time, connection and the request it answered.
    FILE* log =
        std::getenv("E2E_PROXY_LOG") ? std::fopen(std::getenv("E2E_PROXY_LOG"), "w") : nullptr;
    for (;;) {
        const auto now = clock_type::now();
        int timeout = -1;
        for (proxied& c : conns) {
            while (!c.held.empty() && c.held.front().due <= now) {
                write_all(c.client, c.held.front().bytes.data(), c.held.front().bytes.size());
                c.held.pop_front();
            }
            if (!c.held.empty()) {
                const auto wait =
                    std::chrono::duration_cast<milliseconds>(c.held.front().due - now).count() + 1;
                timeout = timeout < 0 ? int(wait) : std::min(timeout, int(wait));
            }
        }
        std::vector<pollfd> fds = {{listener, POLLIN, 0}, {setup.stall_requests, POLLIN, 0}};
        for (const proxied& c : conns) {
            fds.push_back({c.client, POLLIN, 0});
            fds.push_back({c.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            unsigned char asked[2];
            if (::read(setup.stall_requests, asked, 2) != 2) {
                _exit(0); // the test that made the proxy has ended
            }
            if (asked[0] == hold_command) {
                for (proxied& c : conns) {
                    c.answers.await_event(asked[1]);
                }
                ++seen.holds_asked;
            } else if (asked[1] == 0) {
                stall_where_possible(conns, true, seen);
            } else {
                stall_at = asked[1];
            }
        }
        bool stall_now = false;
        // Only the connections polled have results; one accepted now waits for the next poll.
        const std::size_t polled = conns.size();
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, server_socket.c_str(), sizeof a.sun_path - 1);
            if (client >= 0 && server >= 0 &&
                connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                conns.emplace_back(client, server, seen.connections++);
            } else {
                ::close(client);
                ::close(server);
            }
        }
        std::vector<proxied> open;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            proxied& c = conns[i];
            bool alive = true;
            if (i < polled && fds[2 + 2 * i].revents != 0) {
                const ssize_t n = ::read(c.client, buf, sizeof buf);
                const unsigned before = c.requests.sent();
                if (n > 0 &&
                    c.requests.holds(buf, std::size_t(n), cut_at_request,
                                     setup.refused_extension) &&
                    cut_at_request != 0) {
                    _exit(0); // every connection closes with the process
                }
                for (unsigned q = before + 1; stall_at != 0 && q <= c.requests.sent(); ++q) {
                    if (int(c.requests.request_of(q) >> 8) == stall_at) {
                        // This connection at once, before the answer can come.
                        stall(c, !c.stalled, seen);
                        stall_now = true;
                        stall_at = 0;
                    }
                }
                if (log != nullptr && c.requests.sent() != before) {
                    std::fprintf(
                        log, "%.3f connection %ld sent",
                        std::chrono::duration<double>(clock_type::now().time_since_epoch()).count(),
                        c.index);
                    for (unsigned q = before + 1; q <= c.requests.sent(); ++q) {
                        const unsigned r = c.requests.request_of(q);
                        std::fprintf(log, " %u.%u", r >> 8, r & 0xff);
                    }
                    std::fprintf(log, "\n");
                }
                alive = n > 0 && write_all(c.server, buf, std::size_t(n));
                if (alive && c.holding && c.requests.sent() != before) {
                    c.held.push_back({clock_type::now(), std::move(c.withheld), false});
                    c.withheld.clear();
                    c.holding = false;
                    --seen.holding;
                    ++seen.holds_ended;
                    seen.hold_ended_by = int(c.requests.request_of(before + 1) >> 8);
                    log_time(log, c.index, "released what it held");
                }
            }
            if (alive && i < polled && fds[3 + 2 * i].revents != 0) {
                const ssize_t n = ::read(c.server, buf, sizeof buf);
                if (n > 0 && c.stalled) {
                    // What the server sends a stalled connection never reaches the client.
                } else if (n > 0) {
                    const bool answers = c.answers.read(buf, std::size_t(n), seen, c.requests,
                                                        setup.refused_extension);
                    if (log != nullptr && !c.answers.events_.empty()) {
                        std::fprintf(
                            log, "%.3f connection %ld events",
                            std::chrono::duration<double>(clock_type::now().time_since_epoch())
                                .count(),
                            c.index);
                        for (int e : c.answers.events_) {
                            std::fprintf(log, " %d", e);
                        }
                        std::fprintf(log, "\n");
                    }
                    c.answers.events_.clear();
                    count_round_trip(c, answers, seen, log);
                    // Later bytes wait behind the held set-up answer, in order.
                    const milliseconds held_for =
                        c.index == 0 && !c.answered ? std::max(delay, first_set_up_delay) : delay;
                    c.answered = true;
                    std::size_t sent = std::size_t(n);
                    if (c.holding) {
                        sent = 0;
                    } else if (c.answers.awaited_end() >= 0) {
                        sent = std::size_t(c.answers.awaited_end());
                        c.holding = true;
                        ++seen.holding;
                        log_time(log, c.index, "holds after the event");
                    }
                    if (sent > 0) {
                        c.held.push_back(
                            {clock_type::now() + held_for, std::string(buf, sent), answers});
                    }
                    c.withheld.append(buf + sent, std::size_t(n) - sent);
                } else {
                    alive = false;
                }
            }
            if (alive) {
                open.push_back(std::move(c));
            } else {
                if (c.index < proxy_counts::most_connections) {
                    seen.closed[c.index] = true;
                }
                ::close(c.client);
                ::close(c.server);
            }
        }
        conns = std::move(open);
        stall_where_possible(conns, stall_now, seen);
    }
}

} // namespace

delay_proxy::delay_proxy(const std::string& server_display, milliseconds delay, int cut_at_request,
                         milliseconds first_set_up_delay, int refused_extension) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int number = 0;
    for (int n = 100 + getpid() % 100; n < 400 && number == 0; ++n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(6000 + n));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            number = n;
        }
    }
    if (number == 0 || listen(listener, 16) != 0) {
        throw std::runtime_error("no port for the proxy");
    }
    display_ = "127.0.0.1:" + std::to_string(number);
    const std::string server_socket = "/tmp/.X11-unix/X" + server_display.substr(1);
    // The counts live in memory the proxy's process shares with this one.
    void* shared = mmap(nullptr, sizeof(proxy_counts), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        throw std::runtime_error("no shared memory for the proxy's counts");
    }
    counts_ = new (shared) proxy_counts();
    int stall[2];
    if (pipe2(stall, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the proxy");
    }
    pid_ = fork();
    if (pid_ == 0) {
        ::close(stall[1]);
        run_proxy(listener, server_socket,
                  {delay, cut_at_request, first_set_up_delay, refused_extension, stall[0]},
                  *counts_);
    }
    ::close(stall[0]);
    stall_ = stall[1];
    ::close(listener);
}

void delay_proxy::stall_mid_event(int at_request) {
    const unsigned char asked[2] = {stall_command, static_cast<unsigned char>(at_request)};
    if (::write(stall_, asked, 2) != 2) {
        throw std::runtime_error("the proxy is gone");
    }
}

void delay_proxy::hold_after_event(int event_type) {
    const unsigned char asked[2] = {hold_command, static_cast<unsigned char>(event_type)};
    if (::write(stall_, asked, 2) != 2) {
        throw std::runtime_error("the proxy is gone");
    }
}

delay_proxy::~delay_proxy() {
    ::close(stall_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    munmap(counts_, sizeof(proxy_counts));
}

proxy_counts delay_proxy::counts() const {
    return *counts_;
}
