// A display number that no X server holds, for the unit tests and end-to-end programs that
// need a display nobody answers on, or one that only their own stand-in server serves.
#pragma once

#include <string>

// A display number on which no X server listens, held for as long as the object lives. It is
// looked for from `from` on, as an X server started with -displayfd looks for one: a number
// is free when neither its server's lock file nor its socket file exists and its abstract
// socket and its TCP ports on 127.0.0.1 and ::1 can all be bound. The three are then kept
// bound without listening, so that a client is refused at each of them at once and no server
// can take the number meanwhile; a stand-in server listens on one of them itself.
class free_display {
  public:
    enum address { tcp_v4, tcp_v6, abstract_socket };
    explicit free_display(int from);
    ~free_display();
    free_display(const free_display&) = delete;
    free_display& operator=(const free_display&) = delete;

    int number() const { return number_; }
    // ":N", the name a local client gives it.
    std::string name() const { return ":" + std::to_string(number_); }
    // The bound socket of that address, or -1 where the machine has no such address (a
    // system without IPv6), where no server can listen either.
    int socket(address a) const { return sockets_[a]; }

    // The display's socket file and its server's lock file.
    static std::string socket_file(int number);
    static std::string lock_file(int number);

  private:
    bool hold(int number);
    void release();

    int number_ = -1;
    int sockets_[3] = {-1, -1, -1};
};
