// The graphics kit genv: the window stream gout with its drawing manipulators and the
// input stream gin with its event records. The toolkit and the game draw and read input
// only through this header; the kit alone talks to SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace genv {

// This kit's input sets no timer: it delivers ev_key and ev_mouse records, never ev_timer.
enum event_type { ev_key = 1, ev_mouse = 2, ev_timer = 3 };

enum button_t { btn_left = 1, btn_middle = 2, btn_right = 3, btn_wheelup = 4, btn_wheeldown = 5 };

// Keys that produce a character deliver that character; the others deliver these codes.
enum keycode_t {
    key_backspace = 8,
    key_tab = 9,
    key_enter = 13,
    key_escape = 27,
    key_space = 32,
    key_delete = 127,
    key_up = 0x10000,
    key_down,
    key_right,
    key_left,
    key_insert,
    key_home,
    key_end,
    key_pgup,
    key_pgdn,
    key_numl,
    key_capsl,
    key_scrl,
    key_rshift,
    key_lshift,
    key_rctrl,
    key_lctrl,
    key_ralt,
    key_lalt,
    key_rmeta,
    key_lmeta,
    key_lsuper,
    key_rsuper,
    key_mode,
    key_compose,
    key_help,
    key_print,
    key_sysreq,
    key_break,
    key_menu,
    key_power,
    key_euro,
    key_undo,
    key_f0 = 0x20000,
    key_f1,
    key_f2,
    key_f3,
    key_f4,
    key_f5,
    key_f6,
    key_f7,
    key_f8,
    key_f9,
    key_f10,
    key_f11,
    key_f12,
    key_f13,
    key_f14,
    key_f15,
};

// One input event. Fields that the kind of event does not use are 0; `time` is never set
// by this kit's input and is always 0.
struct event {
    int keycode;
    int pos_x;
    int pos_y;
    int button;
    int time;
    int type;
};

// Moves the pen when (x, y) lies inside the window; otherwise the pen stays.
struct move_to {
    int x, y;
    move_to(int x_, int y_) : x(x_), y(y_) {}
};

// Sets the pen colour; only the low 8 bits of each component count.
struct color {
    int r, g, b;
    color(int r_, int g_, int b_) : r(r_), g(g_), b(b_) {}
};

// Fills a rectangle from the pen, drawn whole or not at all:
// per axis a size s > 0 covers p .. p + s - 1, s < 0 covers p + s + 1 .. p, and s == 0 the
// pen's own line; box(0, 0) draws nothing. When drawn, the pen moves to the corner
// opposite its old place (the bottom-right pixel for positive sizes); otherwise it stays.
struct box {
    int w, h;
    box(int w_, int h_) : w(w_), h(h_) {}
};

// Writes bytes in the built-in 8 x 17 font with the pen row as baseline. When drawn, the
// pen ends behind the last character (held at the right edge); when not drawn it stays.
struct text {
    std::string s;
    explicit text(std::string s_) : s(std::move(s_)) {}
    explicit text(const char* s_) : s(s_ ? s_ : "") {}
};

// The drawing operations, one alternative each. The kit records them in a frame and paints
// them at the refresh; genv/raster/operations.hpp says what each covers and paints.
using drawing_operation = std::variant<move_to, color, box, text>;

// Presents what was drawn since the previous refresh.
struct refresh_t {};
constexpr refresh_t refresh{};

class groutput {
  public:
    // Opens (or re-opens) the single window; black, pen at the centre. False on failure.
    bool open(unsigned width, unsigned height, bool fullscreen = false);
    // True while a window is open, so a program can tell that opening failed.
    explicit operator bool() const;

    // Records one drawing operation of the frame being drawn.
    groutput& operator<<(const drawing_operation& op);
    groutput& operator<<(refresh_t);
};

class grinput {
  public:
    // Blocks until the next event; after the window was closed returns at once with zeros.
    grinput& operator>>(event& ev);
    // True while input continues.
    explicit operator bool() const;
};

// One picture of a window's icon: width x height pixels, row by row from the top left, each
// 0xAARRGGBB with its alpha in the top byte (0xff is opaque).
struct icon_picture {
    unsigned width, height;
    const std::uint32_t* argb;
};

// Gives the windows opened from now on an icon, drawn at the sizes of these pictures: window
// managers, task bars and window switchers each show the size that suits them. The kit
// copies the pictures and leaves out empty ones. Without a call, windows have no icon of
// their own.
void set_window_icon(const icon_picture* pictures, std::size_t count);

extern groutput gout;
extern grinput gin;

} // namespace genv
