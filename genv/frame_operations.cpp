#include "frame_operations.hpp"

#include "font.hpp"

#include <cstring>

namespace genv {

namespace {

// Repainting only what changed relies on every operation overwriting the pixels it
// covers, so that repeating an operation changes nothing. Boxes do; text does when its
// glyphs have no partial coverage, which holds for the built-in face.
bool glyphs_opaque() {
    for (const auto& glyph : font_glyphs) {
        for (std::uint32_t row : glyph) {
            for (int col = 0; col < font_width; ++col, row <<= 4) {
                const unsigned a = row >> 28;
                if (a != 0 && a != 15) {
                    return false;
                }
            }
        }
    }
    return true;
}

const bool text_overwrites = glyphs_opaque();

// A quick first test for the many operations of a frame, most of them far from any
// change: true for every rectangle that meets b, and for some empty ones, which the exact
// test after it turns away.
bool overlap(const rect& a, const rect& b) {
    return a.x1 >= b.x0 && a.x0 <= b.x1 && a.y1 >= b.y0 && a.y0 <= b.y1;
}

bool touch(const rect& a, const rect& b) {
    return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
}

// Adds r to a set of disjoint rectangles, merging it with those it touches. Many scattered
// changes (a restart clearing a full board) become their bounding box, since every
// operation is clipped against every rectangle when painting.
constexpr std::size_t max_areas = 8;

void add_area(std::vector<rect>& set, rect r) {
    if (r.empty()) {
        return;
    }
    if (set.size() == max_areas) {
        for (const rect& d : set) {
            r = bounding(r, d);
        }
        set.assign(1, r);
        return;
    }
    for (std::size_t i = 0; i < set.size();) {
        if (touch(set[i], r)) {
            r = bounding(r, set[i]);
            set[i] = set.back();
            set.pop_back();
            i = 0;
        } else {
            ++i;
        }
    }
    set.push_back(r);
}

} // namespace

void frame_operations::start(const pen_state& pen) {
    start_ = pen;
    ops_.clear();
    texts_.clear();
}

void frame_operations::text(const std::string& s) {
    ops_.push_back({op_kind::text, int(texts_.size()), int(s.size()), 0});
    texts_ += s;
}

bool frame_operations::same_as(const frame_operations& other) const {
    // An empty vector may have no storage at all, and memcmp must not see a null pointer.
    return start_ == other.start_ && ops_.size() == other.ops_.size() &&
           (ops_.empty() ||
            std::memcmp(ops_.data(), other.ops_.data(), ops_.size() * sizeof(op)) == 0) &&
           texts_ == other.texts_;
}

frame_operations::placement frame_operations::place(const canvas& c, std::size_t i,
                                                    pen_state& pen) const {
    const op& o = ops_[i];
    placement m{rect{}, pen};
    switch (o.kind) {
    case op_kind::move:
        pen = c.moved(pen, o.a, o.b);
        break;
    case op_kind::color:
        pen = canvas::coloured(pen, o.a, o.b, o.c);
        break;
    case op_kind::box:
        m.area = c.box_area(pen, o.a, o.b);
        break;
    case op_kind::text:
        m.area = c.text_area(pen, text_of(o));
        break;
    }
    return m;
}

bool frame_operations::same_paint(std::size_t i, const placement& mine,
                                  const frame_operations& other, const placement& theirs) const {
    if (!(mine.area == theirs.area)) {
        return false;
    }
    if (mine.area.empty()) {
        return true;
    }
    const bool same_colour =
        mine.at.r == theirs.at.r && mine.at.g == theirs.at.g && mine.at.b == theirs.at.b;
    switch (ops_[i].kind) {
    case op_kind::move:
    case op_kind::color:
        return true; // they draw nothing: their areas are empty, and that was answered above
    case op_kind::box:
        return same_colour;
    case op_kind::text:
        return same_colour && mine.at.x == theirs.at.x && mine.at.y == theirs.at.y &&
               same_text(ops_[i], other, other.ops_[i]);
    }
    return false; // not reached: the switch names every kind
}

bool frame_operations::lay_out_changes(const canvas& c, const frame_operations& before,
                                       const frame_layout& shown, frame_layout& layout,
                                       std::vector<rect>& dirty) const {
    const std::size_t n = ops_.size();
    // Operations before the first difference, from the same start, drew the same.
    std::size_t first = 0;
    if (start_ == before.start_) {
        while (first < n && same_op(first, before)) {
            ++first;
        }
    }
    std::size_t last = n; // one past the last operation that differs
    while (last > first && same_op(last - 1, before)) {
        --last;
    }
    // The new layout starts as a copy of the one shown and is updated in place: each placement
    // is read before it is replaced. An unchanged operation met with the pen where it was
    // before draws as before, and so does every unchanged one after it, so the pen can jump
    // to the next operation that differs (or to the end) without laying those out again.
    layout.placements_ = shown.placements_;
    std::vector<placement>& placements = layout.placements_;
    pen_state pen = first == 0 ? start_ : first < n ? placements[first].at : shown.end_;
    for (std::size_t i = first; i < n;) {
        if (pen == placements[i].at && same_op(i, before)) {
            do {
                ++i;
            } while (i < last && same_op(i, before));
            if (i >= last) {
                layout.end_ = shown.end_;
                return true;
            }
            pen = placements[i].at;
            continue;
        }
        // Operations of another kind cannot be compared by their placements.
        if (ops_[i].kind != before.ops_[i].kind) {
            return false;
        }
        const placement now = place(c, i, pen);
        if (!same_paint(i, now, before, placements[i])) {
            add_area(dirty, intersection(placements[i].area, c.bounds()));
            add_area(dirty, now.area);
        }
        placements[i] = now;
        ++i;
    }
    layout.end_ = pen;
    return true;
}

frame_layout frame_operations::lay_out(const canvas& c) const {
    frame_layout layout;
    layout.placements_.resize(ops_.size());
    pen_state pen = start_;
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        layout.placements_[i] = place(c, i, pen);
    }
    layout.end_ = pen;
    return layout;
}

// Every operation touching a changed area is painted again, in order, clipped to it. Most
// operations lie outside all of them, which their common bounding box tells at once.
void frame_operations::paint_areas(canvas& c, const frame_layout& layout,
                                   const std::vector<rect>& dirty) const {
    if (dirty.empty()) {
        return;
    }
    rect around = dirty.front();
    for (const rect& d : dirty) {
        around = bounding(around, d);
    }
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const placement& m = layout.placements_[i];
        if (!overlap(m.area, around)) {
            continue;
        }
        for (const rect& d : dirty) {
            if (intersection(m.area, d).empty()) {
                continue;
            }
            switch (ops_[i].kind) {
            case op_kind::move:
            case op_kind::color:
                break; // not reached: they draw nothing, so their areas meet no rectangle
            case op_kind::box:
                c.fill(m.area, d, m.at);
                break;
            case op_kind::text:
                c.paint_text(m.at, text_of(ops_[i]), d, font_glyphs);
                break;
            }
        }
    }
}

painted_frame frame_operations::paint(canvas& c, const frame_operations& before,
                                      const frame_layout& shown) const {
    painted_frame result;
    const bool comparable = shown.made_ && text_overwrites && before.ops_.size() == ops_.size() &&
                            shown.placements_.size() == ops_.size();
    if (!comparable || !lay_out_changes(c, before, shown, result.layout, result.repainted)) {
        return paint(c);
    }
    result.layout.made_ = true;
    paint_areas(c, result.layout, result.repainted);
    c.set_state(result.layout.end_);
    return result;
}

painted_frame frame_operations::paint(canvas& c) const {
    painted_frame result{lay_out(c), {c.bounds()}};
    result.layout.made_ = true;
    paint_areas(c, result.layout, result.repainted);
    c.set_state(result.layout.end_);
    return result;
}

} // namespace genv
