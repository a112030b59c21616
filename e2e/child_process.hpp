// The game, or another program, as a child process of an end-to-end test: how it is
// launched, its output, its end, and whether it sleeps idle as /proc shows it.
#pragma once

#include "driver_common.hpp"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Path of the game binary under test.
std::string gomoku_binary();

// What a child process runs and what it starts with: its program and arguments, its
// display, and the hostile conditions a parent can hand down. SDL_VIDEODRIVER is never
// passed on, and GDK_SCALE only when set here.
struct launch {
    std::string program = gomoku_binary();
    std::vector<std::string> args;
    std::optional<std::string> display; // DISPLAY; without one the child has none at all
    std::vector<int> closed;            // descriptors closed before the program starts
    bool block_alarm = false;
    bool ignore_alarm = false;
    bool ignore_interrupt = false; // SIGINT ignored, as for `game &` in a script
    long address_space_kib = 0;    // a limit on the address space, as ulimit -v sets it
    long file_size_kib = 0;        // a limit on any file it writes, as ulimit -f sets it
    std::string gdk_scale;
    std::vector<std::string> env; // further NAME=value settings, SDL_VIDEODRIVER included
};

// Where an executable of this name is found on PATH; empty where none is.
std::string program_on_path(const std::string& name);

// The game on `display`, started as a person would start it.
launch game_on(const std::string& display);

// Whether anything waits unread on a child process's descriptors, where the kernel tells.
enum class child_process_unread { nothing, something, unknown };

// The game, or another program of the kit, as a child process with its standard output
// and error captured (those that are not closed).
class child_process {
  public:
    explicit child_process(const launch& what);
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // The exit status, or -1 when the game did not end before the deadline (it is then
    // killed), or -2 when it ended by a signal.
    int wait_exit(milliseconds deadline = milliseconds(5000));
    // Waits for the game to end by itself, without killing it; true when it has.
    bool ended_within(milliseconds deadline);
    // Everything the game wrote to standard output and standard error.
    std::string output();
    // True when the game's main thread sleeps waiting for input, in the kit's own poll on
    // the X connection and the signal pipe, and nothing waits unread on either: every
    // event the server has sent has been read and its frame presented. A caller that sent
    // input syncs its own connection first (xclient::sync), so that the server has handled
    // it and sent the game what it made of it. Over a delay_proxy, what the proxy still
    // holds back is not seen. Where the kernel does not show what waits unread, the
    // sleeping alone counts.
    bool idle() const;
    // Waits until the game is idle; false when it ended or the deadline passed first.
    bool wait_idle(milliseconds deadline = milliseconds(5000)) const;
    // Waits until the game sleeps, wherever it waits, inside the kit or inside a library,
    // and stays asleep while it is looked at. False when it ended or the deadline passed.
    bool wait_asleep(milliseconds deadline = milliseconds(5000)) const;
    // True when the running game has SDL2 mapped: its SDL 1.2 is sdl12-compat.
    bool over_sdl2() const;
    // True when the running game has a library whose path holds `name` mapped.
    bool maps(const std::string& name) const;
    // The number of threads the running game has.
    int threads() const;
    pid_t pid() const { return pid_; }

  private:
    // The main thread as /proc shows it: ended, asleep in the kit's poll, and how often it
    // has given up the processor so far (a thread that woke and slept again counts more).
    struct wait_seen {
        bool ended = false, in_kit_poll = false;
        long switches = 0;
    };
    wait_seen main_thread_wait() const;
    // Whether input waits unread on the game's X connections, or in its signal pipe.
    using unread = child_process_unread;
    unread unread_on_x_connections() const;
    unread unread_in_signal_pipe() const;
    // What one look shows: the game ended, busy, idle, or asleep in the kit's poll where
    // the kernel does not show whether anything waits unread.
    enum class look { ended, busy, idle, asleep };
    look look_at() const;
    void drain();
    pid_t pid_ = -1;
    int out_ = -1;
    std::string captured_;
    bool exited_ = false;
    int status_ = 0;
};
