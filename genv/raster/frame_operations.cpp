// Recording a frame's drawing operations, and comparing them with the frame before so that
// a refresh repaints only the pixels whose operations changed. Used by the output stream.
#include "frame_operations.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace genv {

namespace {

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

// The most insertions and removals looked for between two frames of different lengths: a
// few for the cells and lines an event changes, while searching for more costs more than
// repainting.
constexpr int max_edits = 64;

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

bool frame_operations::same_as(const frame_operations& other) const {
    // An empty vector may have no storage at all, and memcmp must not see a null pointer.
    return start_ == other.start_ && ops_.size() == other.ops_.size() &&
           (ops_.empty() ||
            std::memcmp(ops_.data(), other.ops_.data(), ops_.size() * sizeof(op)) == 0) &&
           texts_ == other.texts_;
}

frame_operations::placement frame_operations::place(const canvas& c, std::size_t i,
                                                    pen_state& pen) const {
    placement m{rect{}, pen};
    const op& o = ops_[i];
    with_kind(o.kind, [&](auto type) {
        using Op = typename decltype(type)::type;
        m.area = operation<Op>::place(c, operation<Op>::replay(arguments(o)), pen);
    });
    return m;
}

bool frame_operations::same_paint(std::size_t i, const placement& mine,
                                  const frame_operations& other, std::size_t j,
                                  const placement& theirs) const {
    if (!(mine.area == theirs.area)) {
        return false;
    }
    if (mine.area.empty()) {
        return true;
    }
    if (ops_[i].kind != other.ops_[j].kind) {
        return false;
    }
    const bool same_arguments = same_op(i, other, j);
    bool same = false;
    with_kind(ops_[i].kind, [&](auto type) {
        using Op = typename decltype(type)::type;
        same = operation<Op>::same_paint(mine.at, theirs.at, same_arguments);
    });
    return same;
}

// Myers' greedy search for the shortest edit script, in rounds of one edit more: in round
// d, each diagonal k (an operation of the frame before, x, facing one of this frame,
// x - k) holds the furthest x that d edits reach on it, followed by the equal operations
// after it. Every round's values are kept, so that the edits can be read back from the
// end; the rounds are few (max_edits), and so are the values, (d + 1) in round d.
bool frame_operations::shortest_edits(const frame_operations& before, std::size_t first,
                                      std::size_t n, std::size_t m,
                                      std::vector<edit>& edits) const {
    const int mine_count = int(n), theirs_count = int(m);
    if (std::abs(mine_count - theirs_count) > max_edits) {
        return false;
    }
    constexpr int unreached = -1;
    std::vector<int> rounds;
    auto reached = [&](int d, int k) { return rounds[std::size_t(d * (d + 1) / 2 + (k + d) / 2)]; };
    // Where round d >= 1 starts on diagonal k, before its equal operations: one more
    // insertion from diagonal k + 1 or one more removal from k - 1, whichever reaches
    // further without leaving the frames.
    auto step = [&](int d, int k, bool& inserted) {
        int x = unreached;
        if (k + 1 <= d - 1) {
            const int from = reached(d - 1, k + 1);
            if (from != unreached && from - k <= mine_count) {
                x = from;
                inserted = true;
            }
        }
        if (k - 1 >= 1 - d) {
            const int from = reached(d - 1, k - 1);
            if (from != unreached && from < theirs_count && from + 1 > x) {
                x = from + 1;
                inserted = false;
            }
        }
        return x;
    };
    const int most = std::min(max_edits, mine_count + theirs_count);
    for (int d = 0; d <= most; ++d) {
        for (int k = -d; k <= d; k += 2) {
            bool inserted = false;
            int x = d == 0 ? 0 : step(d, k, inserted);
            if (x != unreached) {
                int y = x - k;
                while (x < theirs_count && y < mine_count &&
                       same_op(first + std::size_t(y), before, first + std::size_t(x))) {
                    ++x;
                    ++y;
                }
                if (x == theirs_count && y == mine_count) {
                    // Back from the end: each round's edit is the one its step took.
                    for (int e = d; e > 0; --e) {
                        const int ke = x - y;
                        x = step(e, ke, inserted);
                        y = x - ke;
                        if (inserted) {
                            --y;
                        } else {
                            --x;
                        }
                        edits.push_back({first + std::size_t(y), first + std::size_t(x), inserted});
                    }
                    std::reverse(edits.begin(), edits.end());
                    return true;
                }
            }
            rounds.push_back(x);
        }
    }
    return false;
}

// Met with the pen where the first of them was, equal operations draw as before, and so
// does the rest of the run: their placements are taken over (already in place when the run
// keeps its positions, the placements being made from a copy of those shown) and the pen
// jumps to where the run left it. Met with another pen, each is laid out again until the
// pens meet.
void frame_operations::lay_out_equal(comparison& k, std::size_t mine, std::size_t theirs,
                                     std::size_t count) const {
    const std::vector<placement>& shown = k.shown.placements_;
    for (std::size_t i = 0; i < count; ++i) {
        if (k.pen == shown[theirs + i].at) {
            if (mine != theirs) {
                std::copy(shown.begin() + std::ptrdiff_t(theirs + i),
                          shown.begin() + std::ptrdiff_t(theirs + count),
                          k.placements.begin() + std::ptrdiff_t(mine + i));
            }
            k.pen = theirs + count < shown.size() ? shown[theirs + count].at : k.shown.end_;
            return;
        }
        lay_out_in_place(k, mine + i, theirs + i);
    }
}

// An operation that paints otherwise than the one it replaces changes both their areas.
void frame_operations::lay_out_in_place(comparison& k, std::size_t mine, std::size_t theirs) const {
    const placement& was = k.shown.placements_[theirs];
    const placement now = place(k.c, mine, k.pen);
    if (!same_paint(mine, now, k.before, theirs, was)) {
        add_area(k.dirty, intersection(was.area, k.c.bounds()));
        add_area(k.dirty, now.area);
    }
    k.placements[mine] = now;
}

void frame_operations::lay_out_inserted(comparison& k, std::size_t mine) const {
    k.placements[mine] = place(k.c, mine, k.pen);
    add_area(k.dirty, k.placements[mine].area);
}

void frame_operations::lay_out_removed(comparison& k, std::size_t theirs) const {
    add_area(k.dirty, intersection(k.shown.placements_[theirs].area, k.c.bounds()));
}

// Frames of the same length, as the game's always are, face each other position by
// position. An equal operation met with the pen where it was draws as before, and so
// does every equal one after it, whose placements are already in place; every other
// operation is laid out again in the place of the one before it.
void frame_operations::lay_out_by_position(comparison& k, std::size_t from, std::size_t to) const {
    const std::vector<placement>& shown = k.shown.placements_;
    while (from < to) {
        if (k.pen == shown[from].at && same_op(from, k.before, from)) {
            do {
                ++from;
            } while (from < to && same_op(from, k.before, from));
            k.pen = from < shown.size() ? shown[from].at : k.shown.end_;
        } else {
            lay_out_in_place(k, from, from);
            ++from;
        }
    }
}

// Between the edits, the operations of the two frames are equal, one for one.
void frame_operations::lay_out_edits(comparison& k, const std::vector<edit>& edits,
                                     std::size_t& mine, std::size_t& theirs) const {
    for (const edit& e : edits) {
        const std::size_t equal = e.inserted ? e.mine - mine : e.theirs - theirs;
        lay_out_equal(k, mine, theirs, equal);
        mine += equal;
        theirs += equal;
        if (e.inserted) {
            lay_out_inserted(k, mine++);
        } else {
            lay_out_removed(k, theirs++);
        }
    }
}

// The two frames are lined up as their common start, what lies between and their common
// end. A pixel outside every area added to `dirty` is then met by the same operations
// painting the same, in the same order, in both frames, and keeps what it shows; inside
// the areas, paint_areas paints every operation of this frame that touches them, in
// order. Between the common start and end, frames of the same length face each other
// position by position; frames of different lengths are lined up by the fewest insertions
// and removals, and past max_edits every operation of either that draws there changes.
void frame_operations::lay_out_changes(const canvas& c, const frame_operations& before,
                                       const frame_layout& shown, frame_layout& layout,
                                       std::vector<rect>& dirty) const {
    const std::size_t n = ops_.size(), m = before.ops_.size(), shorter = std::min(n, m);
    std::size_t first = 0;
    while (first < shorter && same_op(first, before, first)) {
        ++first;
    }
    std::size_t tail = 0;
    while (tail < shorter - first && same_op(n - 1 - tail, before, m - 1 - tail)) {
        ++tail;
    }
    // Started as a copy of the layout shown, so that operations taken over at their own
    // positions need no copy.
    layout.placements_.reserve(n);
    layout.placements_.assign(shown.placements_.begin(),
                              shown.placements_.begin() + std::ptrdiff_t(shorter));
    layout.placements_.resize(n);
    comparison k{c, before, shown, layout.placements_, dirty, start_};
    lay_out_equal(k, 0, 0, first);
    std::size_t mine = first, theirs = first;
    std::vector<edit> edits;
    if (n == m) {
        lay_out_by_position(k, first, n - tail);
        mine = theirs = n - tail;
    } else if (shortest_edits(before, first, n - tail - first, m - tail - first, edits)) {
        lay_out_edits(k, edits, mine, theirs);
    } else {
        for (; theirs < m - tail; ++theirs) {
            lay_out_removed(k, theirs);
        }
        for (; mine < n - tail; ++mine) {
            lay_out_inserted(k, mine);
        }
    }
    lay_out_equal(k, mine, theirs, n - mine);
    layout.end_ = k.pen;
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
        with_kind(ops_[i].kind, [&](auto type) {
            using Op = typename decltype(type)::type;
            const Op o = operation<Op>::replay(arguments(ops_[i]));
            for (const rect& d : dirty) {
                if (!intersection(m.area, d).empty()) {
                    operation<Op>::paint(c, o, m.area, m.at, d);
                }
            }
        });
    }
}

painted_frame frame_operations::paint(canvas& c, const frame_operations& before,
                                      const frame_layout& shown) const {
    if (!shown.made_ || !all_operations_overwrite() ||
        shown.placements_.size() != before.ops_.size()) {
        return paint(c);
    }
    painted_frame result;
    lay_out_changes(c, before, shown, result.layout, result.repainted);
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
