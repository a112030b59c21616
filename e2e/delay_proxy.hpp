// A proxy in front of an X server that delays, counts, cuts or stalls what the server sends,
// as a slow or broken link does. Used by the end-to-end tests and the start-up measurement.
#pragma once

#include "driver_common.hpp"

#include <atomic>
#include <string>
#include <sys/types.h>

// What a proxy's server has sent its clients so far: replies, the X input extension's
// generic events, and the round trips they ended.
struct proxy_counts {
    static constexpr int most_connections = 16;
    // Round trips: answers (the set-up's, replies) the server sent while no earlier
    // answer to the same connection was still on its way, so each one a client had waited
    // for. Counted in all and for each of the first connections in the order they were made;
    // a connection the client closed is marked so.
    std::atomic<long> replies{0}, generic_events{0}, round_trips{0}, connections{0};
    // Connections stalled in the middle of an event (see delay_proxy::stall_mid_event).
    std::atomic<long> stalled{0};
    // What became of the requests to hold a connection's bytes back after an event (see
    // delay_proxy::hold_after_event): requests the proxy has taken, connections sent the
    // event and held since, and holds a request of the client's ended; the major opcode of
    // the request that ended the last.
    std::atomic<long> holds_asked{0}, holding{0}, holds_ended{0};
    std::atomic<int> hold_ended_by{0};
    std::atomic<long> round_trips_of[most_connections]{};
    std::atomic<bool> closed[most_connections]{};
    proxy_counts() = default;
    proxy_counts(const proxy_counts& o)
        : replies(o.replies.load()), generic_events(o.generic_events.load()),
          round_trips(o.round_trips.load()), connections(o.connections.load()),
          stalled(o.stalled.load()), holds_asked(o.holds_asked.load()), holding(o.holding.load()),
          holds_ended(o.holds_ended.load()), hold_ended_by(o.hold_ended_by.load()) {
        for (int i = 0; i < most_connections; ++i) {
            round_trips_of[i] = o.round_trips_of[i].load();
            closed[i] = o.closed[i].load();
        }
    }
};

// A TCP proxy on 127.0.0.1 in front of an X server's local socket that holds back
// everything the server sends by a fixed delay, as a slow or distant link does. The
// display to give a client is display(); it serves any number of connections, and counts
// what the server sends them. With `cut_at_request`, the first request of that major
// opcode from any client cuts every connection, as a link that breaks at that moment. The
// answer to the first connection's set-up is held back by `first_set_up_delay` instead,
// where that is longer, as by a server that is slow to take a new client. With
// `refused_extension`, an extension's major opcode, the server answers every request of
// that extension but its version query with BadRequest, as a server answers MIT-SHM's
// requests from a client it does not take for local.
class delay_proxy {
  public:
    delay_proxy(const std::string& server_display, milliseconds delay, int cut_at_request = 0,
                milliseconds first_set_up_delay = milliseconds(0), int refused_extension = 0);
    ~delay_proxy();
    delay_proxy(const delay_proxy&) = delete;
    delay_proxy& operator=(const delay_proxy&) = delete;
    const std::string& display() const { return display_; }
    proxy_counts counts() const;
    // From now on every open connection gets the first 32 bytes of an event whose length
    // promises 4,000 more, and then nothing more from the server: a link that stops in
    // the middle of an event. The clients' requests still reach the server. Each later
    // call sends the stalled connections 100 more of the event's bytes, never all. With
    // `at_request`, a major opcode, this happens once a client next sends such a request,
    // before the server's answer to it: that client then waits for the answer for ever.
    void stall_mid_event(int at_request = 0);
    // From now on each open connection is sent the server's bytes up to and including the
    // next event of this type, and then nothing more until the client sends its next
    // request; then at once all the server sent meanwhile. So a client that answers the
    // event with a request of its own gets the events that followed it together with the
    // answer, while it waits for that answer. counts().holds_asked says when the proxy has
    // taken the request.
    void hold_after_event(int event_type);

  private:
    int stall_ = -1;
    pid_t pid_ = -1;
    std::string display_;
    proxy_counts* counts_ = nullptr;
};
