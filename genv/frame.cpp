#include "frame.hpp"

#include "font.hpp"

#include <algorithm>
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
            r = rect{std::min(r.x0, d.x0), std::min(r.y0, d.y0), std::max(r.x1, d.x1),
                     std::max(r.y1, d.y1)};
        }
        set.assign(1, r);
        return;
    }
    for (std::size_t i = 0; i < set.size();) {
        if (touch(set[i], r)) {
            r = rect{std::min(r.x0, set[i].x0), std::min(r.y0, set[i].y0),
                     std::max(r.x1, set[i].x1), std::max(r.y1, set[i].y1)};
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

void frame_list::start(const pen_state& pen) {
    start_ = pen;
    ops_.clear();
    texts_.clear();
}

void frame_list::text(const std::string& s) {
    ops_.push_back({op_text, int(texts_.size()), int(s.size()), 0});
    texts_ += s;
}

bool frame_list::same_as(const frame_list& other) const {
    // An empty vector may have no storage at all, and memcmp must not see a null pointer.
    return start_ == other.start_ && ops_.size() == other.ops_.size() &&
           (ops_.empty() ||
            std::memcmp(ops_.data(), other.ops_.data(), ops_.size() * sizeof(op)) == 0) &&
           texts_ == other.texts_;
}

frame_list::mark frame_list::place(const canvas& c, std::size_t i, pen_state& pen) const {
    const op& o = ops_[i];
    mark m{rect{}, pen};
    switch (o.kind) {
    case op_move:
        pen = c.moved(pen, o.a, o.b);
        break;
    case op_color:
        pen = canvas::coloured(pen, o.a, o.b, o.c);
        break;
    case op_box:
        m.area = c.box_area(pen, o.a, o.b);
        break;
    default:
        m.area = c.text_area(pen, text_of(o));
        break;
    }
    return m;
}

bool frame_list::same_op(std::size_t i, const frame_list& other) const {
    const op& a = ops_[i];
    const op& b = other.ops_[i];
    return a.kind == b.kind && a.a == b.a && a.b == b.b && a.c == b.c &&
           (a.kind != op_text || same_text(a, other, b));
}

bool frame_list::same_paint(std::size_t i, const mark& mine, const frame_list& other,
                            const mark& theirs) const {
    if (!(mine.area == theirs.area)) {
        return false;
    }
    if (mine.area.empty()) {
        return true;
    }
    const bool same_colour =
        mine.at.r == theirs.at.r && mine.at.g == theirs.at.g && mine.at.b == theirs.at.b;
    if (ops_[i].kind == op_box) {
        return same_colour;
    }
    return same_colour && mine.at.x == theirs.at.x && mine.at.y == theirs.at.y &&
           same_text(ops_[i], other, other.ops_[i]);
}

std::vector<rect> frame_list::paint(canvas& c, frame_list* before) {
    const std::size_t n = ops_.size();
    std::vector<rect> dirty;
    bool comparable = before != nullptr && text_overwrites && before->ops_.size() == n &&
                      before->marks_.size() == n;
    // Operations before the first difference, from the same start, drew the same; from
    // there on the operations must at least be of the same kinds to be compared.
    std::size_t first = 0;
    if (comparable && start_ == before->start_) {
        while (first < n && same_op(first, *before)) {
            ++first;
        }
    }
    std::size_t last = n; // one past the last operation that differs
    while (comparable && last > first && same_op(last - 1, *before)) {
        --last;
    }
    for (std::size_t i = first; comparable && i < last; ++i) {
        comparable = ops_[i].kind == before->ops_[i].kind;
    }
    if (comparable) {
        // The previous frame's marks are updated in place: each is read before it is
        // replaced. Past the last differing operation, once the pen is where it was
        // before, everything left draws as before.
        marks_.swap(before->marks_);
        pen_state pen = first == 0 ? start_ : first < n ? marks_[first].at : before->end_;
        std::size_t i = first;
        for (; i < n && !(i >= last && pen == marks_[i].at); ++i) {
            const mark now = place(c, i, pen);
            if (!same_paint(i, now, *before, marks_[i])) {
                add_area(dirty, intersection(marks_[i].area, c.bounds()));
                add_area(dirty, now.area);
            }
            marks_[i] = now;
        }
        end_ = i < n ? before->end_ : pen;
    } else {
        marks_.resize(n);
        pen_state pen = start_;
        for (std::size_t i = 0; i < n; ++i) {
            marks_[i] = place(c, i, pen);
        }
        end_ = pen;
        add_area(dirty, c.bounds());
    }
    for (std::size_t i = 0; i < n && !dirty.empty(); ++i) {
        const mark& m = marks_[i];
        if (m.area.empty()) {
            continue;
        }
        for (const rect& d : dirty) {
            if (intersection(m.area, d).empty()) {
                continue;
            }
            if (ops_[i].kind == op_box) {
                c.fill(m.area, d, m.at);
            } else {
                c.paint_text(m.at, text_of(ops_[i]), d);
            }
        }
    }
    c.set_state(end_);
    return dirty;
}

} // namespace genv
