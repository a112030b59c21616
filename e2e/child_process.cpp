// Launches the end-to-end tests' child processes and reads from /proc and the kernel's
// sock_diag whether the game sleeps in the kit's wait with nothing unread.
#include "child_process.hpp"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using driver_common::c_args;
using driver_common::pause_briefly;

std::string gomoku_binary() {
    const char* path = std::getenv("GOMOKU_BINARY");
    return path && *path ? path : GOMOKU_DEFAULT_BINARY;
}

// Where an executable of this name is found on PATH; empty where none is.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

launch game_on(const std::string& display) {
    launch l;
    l.display = display;
    return l;
}

child_process::child_process(const launch& what) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        if (what.display) {
            setenv("DISPLAY", what.display->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        unsetenv("SDL_VIDEODRIVER");
        for (const std::string& setting : what.env) {
            putenv(const_cast<char*>(setting.c_str()));
        }
        if (what.gdk_scale.empty()) {
            unsetenv("GDK_SCALE");
        } else {
            setenv("GDK_SCALE", what.gdk_scale.c_str(), 1);
        }
        if (what.block_alarm) {
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            sigprocmask(SIG_BLOCK, &alarm, nullptr);
        }
        if (what.ignore_alarm) {
            signal(SIGALRM, SIG_IGN);
        }
        if (what.ignore_interrupt) {
            signal(SIGINT, SIG_IGN);
        }
        if (what.address_space_kib > 0) {
            const rlim_t bytes = rlim_t(what.address_space_kib) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (what.file_size_kib > 0) {
            const rlim_t bytes = rlim_t(what.file_size_kib) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (int fd : what.closed) {
            ::close(fd);
        }
        std::vector<std::string> argv_strings = {what.program};
        argv_strings.insert(argv_strings.end(), what.args.begin(), what.args.end());
        auto argv = c_args(argv_strings);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
}

child_process::~child_process() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

void child_process::drain() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) {
        captured_.append(buf, std::size_t(n));
    }
}

int child_process::wait_exit(milliseconds deadline) {
    if (!ended_within(deadline)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        status_ = -1;
        drain();
    }
    return status_;
}

std::string child_process::output() {
    drain();
    return captured_;
}

bool child_process::ended_within(milliseconds deadline) {
    const auto end = clock_type::now() + deadline;
    while (!exited_) {
        drain();
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            break;
        }
        if (clock_type::now() >= end) {
            return false;
        }
        pause_briefly();
    }
    drain();
    return true;
}

namespace {

std::string proc_path(pid_t pid, const std::string& entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// One answer of the kernel's sock_diag about a local socket: the bytes waiting unread in
// its receive queue, the inode of the socket at its other end, and the address it is
// bound to ('@' first for an abstract one; empty when unbound).
struct local_socket {
    std::uint32_t unread = 0, peer = 0;
    std::string address;
};

// Asks sock_diag about the local socket of this inode. Nothing where the kernel has no
// sock_diag for local sockets (built without CONFIG_UNIX_DIAG) or knows no such socket.
std::optional<local_socket> ask_about_local_socket(std::uint32_t inode) {
    const int s = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_UNIX;
    question.request.udiag_states = ~0u;
    question.request.udiag_ino = inode;
    question.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    // The socket's cookie is not known from outside: ask for it by its inode alone.
    question.request.udiag_cookie[0] = question.request.udiag_cookie[1] = ~0u;
    alignas(nlmsghdr) char answer[8192];
    ssize_t n = -1;
    if (send(s, &question, sizeof question, 0) == ssize_t(sizeof question)) {
        n = recv(s, answer, sizeof answer, 0);
    }
    ::close(s);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n < ssize_t(sizeof *h) || !NLMSG_OK(h, std::size_t(n)) ||
        h->nlmsg_type != SOCK_DIAG_BY_FAMILY) {
        return std::nullopt;
    }
    local_socket found;
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
    int left = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *message));
    for (auto* a = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(a, left);
         a = RTA_NEXT(a, left)) {
        const char* data = static_cast<const char*>(RTA_DATA(a));
        const std::size_t size = RTA_PAYLOAD(a);
        if (a->rta_type == UNIX_DIAG_RQLEN && size >= sizeof(unix_diag_rqlen)) {
            found.unread = reinterpret_cast<const unix_diag_rqlen*>(data)->udiag_rqueue;
        } else if (a->rta_type == UNIX_DIAG_PEER && size >= sizeof(std::uint32_t)) {
            std::memcpy(&found.peer, data, sizeof found.peer);
        } else if (a->rta_type == UNIX_DIAG_NAME && size > 0) {
            found.address = data[0] == '\0' ? "@" + std::string(data + 1, size - 1)
                                            : std::string(data, strnlen(data, size));
        }
    }
    return found;
}

// The bytes waiting unread in each TCP socket's receive queue (rx_queue), by inode, as
// the process's network namespace lists them.
std::map<std::uint32_t, unsigned long> tcp_receive_queues(pid_t pid) {
    std::map<std::uint32_t, unsigned long> queues;
    for (const char* table : {"net/tcp", "net/tcp6"}) {
        std::ifstream in(proc_path(pid, table));
        std::string line;
        std::getline(in, line); // the column headings
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queued, timer, retransmits, uid, timeout;
            std::uint32_t inode = 0;
            if (fields >> slot >> local >> remote >> state >> queued >> timer >> retransmits >>
                uid >> timeout >> inode) {
                const auto colon = queued.find(':');
                if (colon != std::string::npos) {
                    queues[inode] = std::strtoul(queued.c_str() + colon + 1, nullptr, 16);
                }
            }
        }
    }
    return queues;
}

// The number in a /proc/<pid>/fd link such as "socket:[1234]" of this kind, or 0.
std::uint32_t inode_of(const std::string& link, const std::string& kind) {
    if (link.compare(0, kind.size() + 2, kind + ":[") != 0) {
        return 0;
    }
    return std::uint32_t(std::strtoul(link.c_str() + kind.size() + 2, nullptr, 10));
}

// How the descriptor was opened (O_RDONLY, O_WRONLY or O_RDWR), from its fdinfo.
int access_mode(pid_t pid, const std::string& fd) {
    std::ifstream info(proc_path(pid, "fdinfo/" + fd));
    std::string key, flags;
    while (info >> key >> flags) {
        if (key == "flags:") {
            return int(std::strtol(flags.c_str(), nullptr, 8)) & O_ACCMODE;
        }
    }
    return -1;
}

// The bytes waiting in the pipe behind the process's descriptor, opened anew through
// /proc so that nothing is taken out of it.
std::optional<int> bytes_in_pipe(pid_t pid, const std::string& fd) {
    const int own = ::open(proc_path(pid, "fd/" + fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) {
        return std::nullopt;
    }
    int n = 0;
    const bool known = ioctl(own, FIONREAD, &n) == 0;
    ::close(own);
    return known ? std::optional<int>(n) : std::nullopt;
}

} // namespace

child_process::wait_seen child_process::main_thread_wait() const {
    wait_seen seen;
    std::ifstream stat(proc_path(pid_, "stat"));
    std::string line;
    std::getline(stat, line);
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= line.size()) {
        seen.ended = true;
        return seen;
    }
    const char state = line[close_paren + 2];
    seen.ended = state == 'Z' || state == 'X';
    if (state != 'S') {
        return seen;
    }
    std::ifstream status(proc_path(pid_, "status"));
    std::string key;
    long count = 0;
    while (status >> key) {
        if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") &&
            status >> count) {
            seen.switches += count;
        }
    }
    // The kit waits for input in poll on two descriptors, the X connection and its signal
    // pipe; xcb waits for a reply in poll on the connection alone, which is no idle game
    // (SDL may be opening the window still). The call's number and arguments tell them
    // apart, where the kernel shows them.
    std::ifstream syscall(proc_path(pid_, "syscall"));
    long number = -1;
    std::string first_argument, descriptors;
    if (syscall >> number >> first_argument >> descriptors) {
        const bool polling = number == 7 /* poll */ || number == 271 /* ppoll */;
        seen.in_kit_poll = polling && std::strtoul(descriptors.c_str(), nullptr, 16) == 2;
        return seen;
    }
    std::ifstream wchan(proc_path(pid_, "wchan"));
    std::string where;
    std::getline(wchan, where);
    // Kernels that hide wait channels show 0; the sleeping state alone must do there.
    seen.in_kit_poll = where.find("poll") != std::string::npos || where == "0";
    return seen;
}

namespace {

// Each open descriptor of the process, by number, with what /proc says it is.
std::vector<std::pair<std::string, std::string>> open_descriptors(pid_t pid) {
    std::vector<std::pair<std::string, std::string>> found;
    if (DIR* d = opendir(proc_path(pid, "fd").c_str())) {
        while (const dirent* e = readdir(d)) {
            char target[64] = {};
            if (e->d_name[0] != '.' &&
                readlink(proc_path(pid, std::string("fd/") + e->d_name).c_str(), target,
                         sizeof target - 1) > 0) {
                found.emplace_back(e->d_name, target);
            }
        }
        closedir(d);
    }
    return found;
}

// Combines what two looks found: something unread anywhere wins over not knowing.
void add(child_process_unread& so_far, child_process_unread seen) {
    if (so_far != child_process_unread::something && seen != child_process_unread::nothing) {
        so_far = seen;
    }
}

} // namespace

child_process::unread child_process::unread_on_x_connections() const {
    // The game's connections to an X server are its local sockets whose peer is bound at
    // the server's socket name, and its TCP sockets (to a server or to a proxy on
    // 127.0.0.1: the game opens no others). Where the kernel has no sock_diag for local
    // sockets, what waits on them is not known.
    const std::map<std::uint32_t, unsigned long> tcp = tcp_receive_queues(pid_);
    unread found = unread::nothing;
    for (const auto& [fd, target] : open_descriptors(pid_)) {
        const std::uint32_t socket = inode_of(target, "socket");
        if (socket == 0) {
            continue;
        }
        if (const auto queue = tcp.find(socket); queue != tcp.end()) {
            add(found, queue->second > 0 ? unread::something : unread::nothing);
            continue;
        }
        const std::optional<local_socket> local = ask_about_local_socket(socket);
        const std::optional<local_socket> peer =
            local && local->peer ? ask_about_local_socket(local->peer) : std::nullopt;
        if (!local) {
            add(found, unread::unknown);
        } else if (peer && peer->address.find("/.X11-unix/X") != std::string::npos) {
            add(found, local->unread > 0 ? unread::something : unread::nothing);
        }
    }
    return found;
}

child_process::unread child_process::unread_in_signal_pipe() const {
    // The signal pipe is the one whose both ends the game holds; its standard output and
    // error are the write end of a pipe that the test reads.
    std::map<std::uint32_t, std::string> read_ends;
    std::set<std::uint32_t> write_ends;
    for (const auto& [fd, target] : open_descriptors(pid_)) {
        if (const std::uint32_t pipe = inode_of(target, "pipe")) {
            if (access_mode(pid_, fd) == O_RDONLY) {
                read_ends[pipe] = fd;
            } else {
                write_ends.insert(pipe);
            }
        }
    }
    unread found = unread::nothing;
    for (const auto& [pipe, fd] : read_ends) {
        if (write_ends.count(pipe) > 0) {
            const std::optional<int> bytes = bytes_in_pipe(pid_, fd);
            add(found, !bytes ? unread::unknown : *bytes > 0 ? unread::something : unread::nothing);
        }
    }
    return found;
}

child_process::look child_process::look_at() const {
    const wait_seen before = main_thread_wait();
    if (before.ended) {
        return look::ended;
    }
    if (!before.in_kit_poll) {
        return look::busy;
    }
    unread left = unread_on_x_connections();
    add(left, unread_in_signal_pipe());
    if (left == unread::something) {
        return look::busy;
    }
    // Unchanged switches mean the thread slept right through the look at its queues: no
    // input woke it meanwhile that it would be handling now.
    const wait_seen after = main_thread_wait();
    if (!after.in_kit_poll || after.switches != before.switches) {
        return look::busy;
    }
    return left == unread::nothing ? look::idle : look::asleep;
}

bool child_process::wait_asleep(milliseconds deadline) const {
    const auto end = clock_type::now() + deadline;
    do {
        const wait_seen before = main_thread_wait();
        if (before.ended) {
            return false;
        }
        // Only a sleeping thread has its switches counted.
        pause_briefly();
        if (before.switches > 0 && main_thread_wait().switches == before.switches) {
            return true;
        }
    } while (clock_type::now() < end);
    return false;
}

bool child_process::idle() const {
    const look now = look_at();
    return now == look::idle || now == look::asleep;
}

bool child_process::over_sdl2() const {
    return maps("/libSDL2-2.0.so");
}

bool child_process::maps(const std::string& name) const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int child_process::threads() const {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid_) + "/task").c_str())) {
        while (const dirent* e = readdir(d)) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

bool child_process::wait_idle(milliseconds deadline) const {
    const auto end = clock_type::now() + deadline;
    int asleep = 0;
    do {
        switch (look_at()) {
        case look::idle:
            return true;
        case look::ended:
            return false;
        case look::asleep:
            // Where the kernel does not show the queues, the game seen asleep twice a little
            // apart must do: events still on their way have most likely woken it by then.
            if (++asleep == 2) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(5));
            break;
        case look::busy:
            asleep = 0;
            pause_briefly();
            break;
        }
    } while (clock_type::now() < end);
    return false;
}
