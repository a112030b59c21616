// The kit's check that the X display answers at all before SDL is let near it: the
// display's address read by Xlib's rules, a connection of its own, and the connection
// set-up with the user's credentials. Internal to the kit: session.cpp runs it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace genv {
namespace display_check {

// Where a display name sends a client, by the rules Xlib (through xcb) applies to it.
struct address {
    enum route_kind {
        invalid,        // no connection is tried: Xlib fails at once
        local,          // the abstract socket, then the socket file
        local_then_tcp, // as local, then TCP to localhost when neither socket exists
        tcp,
        socket_file, // the socket file at `path` alone
    };
    route_kind route = invalid;
    std::string host;     // the TCP host, without IPv6 brackets
    std::string protocol; // what came before a '/', if anything
    std::string path;     // the socket file of a socket_file route
    int number = 0;       // the display number, as Xlib reads it (strtoul, then int)
    int screen = 0;       // the screen number after a '.', 0 without one

    unsigned short port() const { return (unsigned short)(6000 + number); }
    // The path of the socket file; the abstract socket has the same name.
    std::string socket_path() const { return "/tmp/.X11-unix/X" + std::to_string(number); }
};

// Reads the name without connecting. Where the running libxcb reads it as the path of a
// socket file (libxcb 1.16 and later do, for a name that starts with '/' or "unix:" and
// names an existing file, with an optional ".screen" after it), so does the check.
address parse(const char* name);

// How the display's server met the check's connection set-up.
enum class verdict {
    answered, // the whole set-up answer arrived in time: success, failure or a request
              // for more authentication alike
    silent,   // a connection made, or being made, and no whole answer before the deadline,
              // or the user's credentials file not read to its end by then
    unknown,  // no connection, or one closed or reset: Xlib judges for itself
};

// What the kit will need of the server later, asked with the set-up so that no round trip
// of the kit's own waits for the answers: extensions by name, and atoms interned.
struct questions {
    std::vector<std::string> extensions;
    std::vector<std::string> atoms;
};

// The check's outcome and its connection, which stays open until closed: a server whose
// only client disconnects resets itself, and a connection being made then breaks. The kit
// keeps it a little longer where it asks more of the server before its window opens.
class connection {
  public:
    connection() = default;
    ~connection() { close(); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    verdict result = verdict::unknown;
    int fd = -1;
    // The whole set-up answer, as the server sent it, once it has answered.
    std::vector<unsigned char> answer;
    // The screen the display name chose.
    int screen = 0;
    // For each of the questions' extensions, its major opcode, 0 where the server lacks it;
    // for each atom, its value, 0 where not answered. Empty until the server answered.
    std::vector<int> opcodes;
    std::vector<unsigned long> atoms;
    // The requests sent so far, which numbers the replies, and whether the connection can
    // be asked more: the server accepted it and answered every question.
    unsigned sent = 0;
    bool usable = false;
    void close();
};

// One request in the protocol's little-endian order: its opcodes, then CARD32 words, then
// a string padded to four bytes (with its length as the first CARD16 after the words).
std::vector<unsigned char> request(int major, int minor, const std::vector<unsigned long>& words,
                                   const std::string& text = {}, bool with_text = false);

// Sends the requests on an open connection and reads the answer to each, in order, by the
// deadline: a reply's bytes, or none for an error. Events are passed over. False, with the
// connection closed, when it breaks or the time runs out.
bool ask(connection& c, const std::vector<std::vector<unsigned char>>& requests, int seconds,
         std::vector<std::vector<unsigned char>>& replies);

// A TrueColor visual of a screen: its id, its depth and its channels' masks.
struct visual {
    unsigned long id;
    int depth;
    unsigned long red, green, blue;
};

// What the set-up answer says about one screen's pixels.
struct screen_pixels {
    unsigned long root = 0;
    unsigned long root_visual = 0;
    int root_depth = 0;
    std::vector<visual> truecolor; // every TrueColor visual of the screen, the root's too
};

// Reads a successful set-up answer (little-endian, as the check asks for) for the screen;
// false for another kind of answer, a screen it does not list, or an answer cut short or
// inconsistent, which is never read past its end.
bool read_screen(const std::vector<unsigned char>& answer, int screen, screen_pixels& out);

// The entries of a credentials file (XAUTHORITY's) that can serve one display, taken as
// the file's bytes stream past, so that what is held stays bounded whatever the file holds:
// at most one entry read in part (four fields of up to 64 KB each) and, for each kind of
// credentials asked for, the first entry of that kind that names this server (or any) and
// this display (or any), which is the one libXau chooses of that kind. Entries are read as
// libXau reads them; a part of one at the file's end counts for nothing.
class credentials_sieve {
  public:
    // The server as a credentials file names it: an address family of Xauth.h and the
    // address's bytes (for a local server, this host's name).
    struct server {
        unsigned short family = 0;
        std::string address;
    };
    struct entry {
        unsigned short family = 0;
        std::string address, number, name, data;
    };
    // Keeps nothing where the server is not known; `number` is the display's, in digits.
    credentials_sieve(std::optional<server> for_server, std::string number,
                      std::vector<std::string> kinds);
    void take(const char* bytes, std::size_t size);
    // The first entry of the kind that serves the display, or null.
    const entry* first(const std::string& kind) const;
    // The bytes held: the entry read in part and those kept.
    std::size_t held() const;

  private:
    bool serves(const entry& e) const;
    std::optional<server> server_;
    std::string number_;
    std::vector<std::string> kinds_;
    std::vector<std::optional<entry>> kept_;
    std::vector<char> partial_;
};

// Connects to the display `name` names and sends the set-up Xlib would send, with the
// credentials libXau finds for it, and the questions behind it. A live server answers
// within `seconds`, however slow it is otherwise. The user's credentials file is read
// within them too, once: from then on XAUTHORITY names a small private file of the entries
// chosen from it for this display, so that Xlib's connections there read those instead of
// the user's file again.
void run(const char* name, int seconds, connection& out, const questions& asked = {});

} // namespace display_check
} // namespace genv
