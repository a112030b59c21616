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

pen_state frame_list::layout(const canvas& c) {
    std::vector<mark>& marks = marks_;
    marks.resize(ops_.size());
    pen_state pen = start_;
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const op& o = ops_[i];
        marks[i].at = pen;
        switch (o.kind) {
        case op_move:
            pen = c.moved(pen, o.a, o.b);
            marks[i].area = rect{};
            break;
        case op_color:
            pen = canvas::coloured(pen, o.a, o.b, o.c);
            marks[i].area = rect{};
            break;
        case op_box:
            marks[i].area = c.box_area(pen, o.a, o.b);
            break;
        default:
            marks[i].area = c.text_area(pen, text_of(o));
            break;
        }
    }
    return pen;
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
           text_of(ops_[i]) == other.text_of(other.ops_[i]);
}

std::vector<rect> frame_list::paint(canvas& c, const frame_list* before) {
    const pen_state end = layout(c);
    const std::vector<mark>& marks = marks_;
    std::vector<rect> dirty;
    bool comparable = before != nullptr && text_overwrites && before->ops_.size() == ops_.size();
    for (std::size_t i = 0; comparable && i < ops_.size(); ++i) {
        comparable = ops_[i].kind == before->ops_[i].kind;
    }
    if (comparable) {
        const std::vector<mark>& old = before->marks_;
        for (std::size_t i = 0; i < ops_.size(); ++i) {
            if (!same_paint(i, marks[i], *before, old[i])) {
                add_area(dirty, intersection(old[i].area, c.bounds()));
                add_area(dirty, marks[i].area);
            }
        }
    } else {
        add_area(dirty, c.bounds());
    }
    for (std::size_t i = 0; i < ops_.size() && !dirty.empty(); ++i) {
        const mark& m = marks[i];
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
    c.set_state(end);
    return dirty;
}

} // namespace genv
