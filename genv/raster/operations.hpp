// What each drawing operation of graphics.hpp does on the canvas, written once: what a
// frame keeps of it, the pixels it covers and the pen it leaves, how it paints them, and
// when two of them paint the same. The recorder, the diff and the canvas's drawing use it.
#pragma once

#include "canvas.hpp"
#include "font.hpp"
#include "graphics.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace genv {

// What a recorded frame keeps of an operation: up to three numbers and a run of bytes.
struct recorded_arguments {
    int n[3] = {0, 0, 0};
    std::string_view bytes;
};

// The description of drawing operation Op, one specialisation for each alternative of
// drawing_operation. Each gives:
// - record(op) and replay(arguments): what a frame keeps of the operation, and the
//   operation again from it;
// - place(canvas, op, pen): the pixels the operation covers when drawn from `pen` (empty
//   when it draws nothing), moving `pen` on as the operation does;
// - paint(canvas, op, area, at, clip): its pixels of `area` inside `clip`, drawn from pen
//   `at`, where place gave `area` from `at`;
// - same_paint(mine, theirs, same_arguments): whether two of them that cover the same
//   non-empty area, from pens `mine` and `theirs`, with equal arguments or not, paint
//   exactly the same pixels;
// - overwrites(): whether painting it again over its own pixels changes none of them,
//   which repainting only what changed relies on.
// An operation without a description stops the build wherever one is needed.
template <class Op> struct operation;

namespace ops_detail {

inline bool same_colour(const pen_state& a, const pen_state& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Whether every glyph of the built-in face covers its pixels wholly or not at all.
bool glyphs_opaque();

} // namespace ops_detail

template <> struct operation<move_to> {
    static recorded_arguments record(const move_to& m) { return {{m.x, m.y, 0}, {}}; }
    static move_to replay(const recorded_arguments& a) { return move_to(a.n[0], a.n[1]); }
    static rect place(const canvas& c, const move_to& m, pen_state& pen) {
        pen = c.moved(pen, m.x, m.y);
        return rect{};
    }
    static void paint(canvas&, const move_to&, const rect&, const pen_state&, const rect&) {}
    static bool same_paint(const pen_state&, const pen_state&, bool) { return true; }
    static bool overwrites() { return true; }
};

template <> struct operation<color> {
    static recorded_arguments record(const color& c) { return {{c.r, c.g, c.b}, {}}; }
    static color replay(const recorded_arguments& a) { return color(a.n[0], a.n[1], a.n[2]); }
    static rect place(const canvas&, const color& c, pen_state& pen) {
        pen = canvas::coloured(pen, c.r, c.g, c.b);
        return rect{};
    }
    static void paint(canvas&, const color&, const rect&, const pen_state&, const rect&) {}
    static bool same_paint(const pen_state&, const pen_state&, bool) { return true; }
    static bool overwrites() { return true; }
};

// A box paints every pixel of its area in the pen's colour, whatever its sizes were.
template <> struct operation<box> {
    static recorded_arguments record(const box& b) { return {{b.w, b.h, 0}, {}}; }
    static box replay(const recorded_arguments& a) { return box(a.n[0], a.n[1]); }
    static rect place(const canvas& c, const box& b, pen_state& pen) {
        return c.box_area(pen, b.w, b.h);
    }
    static void paint(canvas& c, const box&, const rect& area, const pen_state& at,
                      const rect& clip) {
        c.fill(area, clip, at);
    }
    static bool same_paint(const pen_state& mine, const pen_state& theirs, bool) {
        return ops_detail::same_colour(mine, theirs);
    }
    static bool overwrites() { return true; }
};

// A text paints only its glyphs' pixels, so the same area holds the same picture only for
// the same bytes from the same place in the same colour. It overwrites what it covers
// when its glyphs have no partial coverage, which holds for the built-in face.
template <> struct operation<text> {
    static recorded_arguments record(const text& t) { return {{0, 0, 0}, t.s}; }
    static text replay(const recorded_arguments& a) { return text(std::string(a.bytes)); }
    static rect place(const canvas& c, const text& t, pen_state& pen) {
        return c.text_area(pen, t.s);
    }
    static void paint(canvas& c, const text& t, const rect&, const pen_state& at,
                      const rect& clip) {
        c.paint_text(at, t.s, clip, font_glyphs);
    }
    static bool same_paint(const pen_state& mine, const pen_state& theirs, bool same_arguments) {
        return same_arguments && ops_detail::same_colour(mine, theirs) && mine.x == theirs.x &&
               mine.y == theirs.y;
    }
    static bool overwrites() {
        static const bool opaque = ops_detail::glyphs_opaque();
        return opaque;
    }
};

constexpr std::size_t operation_count = std::variant_size_v<drawing_operation>;

// Names an operation's type for a generic lambda: `typename decltype(t)::type`.
template <class Op> struct operation_type { using type = Op; };

namespace ops_detail {

template <class Op, class... Ops> constexpr std::size_t index_of(std::variant<Ops...>*) {
    static_assert((std::is_same_v<Op, Ops> || ...), "not a drawing operation");
    std::size_t i = 0;
    (void)((std::is_same_v<Op, Ops> ? false : (++i, true)) && ...);
    return i;
}

template <class F, std::size_t... I>
void with_kind(std::size_t kind, F& f, std::index_sequence<I...>) {
    (void)((kind == I &&
            (f(operation_type<std::variant_alternative_t<I, drawing_operation>>{}), true)) ||
           ...);
}

template <class... Ops> bool all_overwrite(std::variant<Ops...>*) {
    return (operation<Ops>::overwrites() && ...);
}

} // namespace ops_detail

// The kind a frame records for Op: its place in drawing_operation.
template <class Op>
constexpr std::size_t kind_of = ops_detail::index_of<Op>(static_cast<drawing_operation*>(nullptr));

// Calls f(operation_type<Op>{}) for the operation Op of kind `kind`.
template <class F> void with_kind(std::size_t kind, F&& f) {
    ops_detail::with_kind(kind, f, std::make_index_sequence<operation_count>{});
}

// Whether every operation overwrites what it covers.
inline bool all_operations_overwrite() {
    static const bool all = ops_detail::all_overwrite(static_cast<drawing_operation*>(nullptr));
    return all;
}

} // namespace genv
