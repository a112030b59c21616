// Recording a frame's drawing operations, and comparing them with the frame before so that
// a refresh repaints only the pixels whose operations changed. Used by the output stream.
#include "frame_operations.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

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

namespace {

// The fewest insertions and removals that turn `theirs` operations of the frame before into
// `mine` of this frame (Myers' greedy search), where equal(y, x) tells whether operation y
// of this frame equals operation x of the frame before. Its invariants:
// - A point (x, y) lines up the first x operations of the frame before with the first y
//   of this frame; diagonal k holds the points with x - y = k. The search starts at
//   (0, 0) and ends at (theirs, mine).
// - A removal (of operation x of the frame before) goes from (x, y) to (x + 1, y), from
//   diagonal k - 1 to k; an insertion (of operation y of this frame) from (x, y) to
//   (x, y + 1), from diagonal k + 1 to k. Equal operations go from (x, y) to
//   (x + 1, y + 1) at no cost, and every point slides along them as far as they go.
// - Round d keeps, for each diagonal k = -d, -d + 2, ..., d, the furthest x that d edits
//   reach on it, or `unreached` where no d edits stay inside both frames. Round d's d + 1
//   values follow those of the rounds before it, from rounds[d (d + 1) / 2].
// - Round d reaches a diagonal by one edit from a neighbour in round d - 1: by the one that
//   reaches further, the insertion where both reach as far.
// - The first round to reach (theirs, mine) holds the fewest edits. Reading them back
//   from there, each round's edit is the one by which it reached its diagonal: the
//   search and the read-back both take it from `arrival`.
template <class Equal> class edit_search {
  public:
    edit_search(int theirs, int mine, const Equal& equal)
        : theirs_(theirs), mine_(mine), equal_(equal) {}

    // The edits of the shortest script in order of position, as on_edit(y, x, inserted):
    // operation y of this frame inserted before operation x of the frame before, or x
    // removed before y. False when more than `most` edits are needed.
    template <class OnEdit> bool run(int most, OnEdit on_edit) {
        if (std::abs(mine_ - theirs_) > most) {
            return false;
        }
        const int d = rounds_to_end(std::min(most, mine_ + theirs_));
        if (d < 0) {
            return false;
        }
        read_back(d, on_edit);
        return true;
    }

  private:
    static constexpr int unreached = -1;
    struct step {
        int x;
        bool inserted;
    };

    int furthest(int d, int k) const { return rounds_[std::size_t(d * (d + 1) / 2 + (k + d) / 2)]; }

    // Where round d >= 1 arrives on diagonal k, before sliding along equal operations.
    step arrival(int d, int k) const {
        step s{unreached, false};
        if (k + 1 <= d - 1) {
            const int from = furthest(d - 1, k + 1);
            if (from != unreached && from - k <= mine_) {
                s = {from, true};
            }
        }
        if (k - 1 >= 1 - d) {
            const int from = furthest(d - 1, k - 1);
            if (from != unreached && from < theirs_ && from + 1 > s.x) {
                s = {from + 1, false};
            }
        }
        return s;
    }

    // The point (x, x - k) moved along the equal operations that follow it.
    int slide(int x, int k) const {
        int y = x - k;
        while (x < theirs_ && y < mine_ && equal_(y, x)) {
            ++x;
            ++y;
        }
        return x;
    }

    // Runs rounds 0 .. most; the first that reaches the end, or -1.
    int rounds_to_end(int most) {
        for (int d = 0; d <= most; ++d) {
            for (int k = -d; k <= d; k += 2) {
                int x = d == 0 ? 0 : arrival(d, k).x;
                if (x != unreached) {
                    x = slide(x, k);
                    if (x == theirs_ && x - k == mine_) {
                        return d;
                    }
                }
                rounds_.push_back(x);
            }
        }
        return -1;
    }

    // From the end back to the start, each round's edit, reported in order of position.
    template <class OnEdit> void read_back(int d, OnEdit& on_edit) const {
        std::vector<std::pair<step, int>> found; // the edit's x and kind, and its y
        int x = theirs_, y = mine_;
        for (int e = d; e > 0; --e) {
            const int k = x - y;
            const step s = arrival(e, k);
            x = s.x;
            y = x - k;
            if (s.inserted) {
                --y;
            } else {
                --x;
            }
            found.push_back({{x, s.inserted}, y});
        }
        for (auto i = found.rbegin(); i != found.rend(); ++i) {
            on_edit(i->second, i->first.x, i->first.inserted);
        }
    }

    const int theirs_, mine_;
    const Equal& equal_;
    std::vector<int> rounds_;
};

} // namespace

bool frame_operations::shortest_edits(const frame_operations& before, std::size_t first,
                                      std::size_t n, std::size_t m,
                                      std::vector<edit>& edits) const {
    const auto equal = [&](int y, int x) {
        return same_op(first + std::size_t(y), before, first + std::size_t(x));
    };
    edit_search<decltype(equal)> search(int(m), int(n), equal);
    return search.run(max_edits, [&](int y, int x, bool inserted) {
        edits.push_back({first + std::size_t(y), first + std::size_t(x), inserted});
    });
}

// Laying out this frame against the one before, in three steps: their common start, what
// lies between, and their common end. Between them, frames of the same length, as the
// game's always are, face each other position by position; frames of different lengths
// are lined up by the fewest insertions and removals, up to max_edits, and past that
// every operation of either between them changes. What every step keeps:
// - Each operation of this frame is paired with an equal one of the frame before, put in
//   the place of another, or inserted; each of the frame before is paired, replaced or
//   removed; pairs keep their order in both frames.
// - k.placements[i] is where operation i of this frame draws and from which pen. It
//   starts as a copy of the layout shown, so that operations taken over at their own
//   positions need no copy; k.pen is the pen before the next operation laid out.
// - A paired operation met with the pen its partner had draws as the partner did, and so
//   does each paired one after it up to the next unpaired operation of either frame: their
//   placements are the partners', and the pen jumps to where the last of them left it.
// - Every other operation adds what it covers to k.dirty, with what the operation in its
//   place or removed covered, unless the two paint the same (same_paint).
// A pixel outside every area of k.dirty is then met by the same operations painting the
// same, in the same order, in both frames, and keeps what it shows; inside the areas,
// paint_areas paints every operation of this frame that touches them, in order.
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
    layout.placements_.reserve(n);
    layout.placements_.assign(shown.placements_.begin(),
                              shown.placements_.begin() + std::ptrdiff_t(shorter));
    layout.placements_.resize(n);
    comparison k{c, before, shown, layout.placements_, dirty, start_};
    lay_out_equal(k, 0, 0, first);
    std::size_t mine = first, theirs = first;
    lay_out_between(k, mine, theirs, n - tail, m - tail);
    lay_out_equal(k, mine, theirs, n - mine);
    layout.end_ = k.pen;
}

// Operations [mine, mine_end) of this frame against [theirs, theirs_end) of the frame
// before; moves both on to the ends.
void frame_operations::lay_out_between(comparison& k, std::size_t& mine, std::size_t& theirs,
                                       std::size_t mine_end, std::size_t theirs_end) const {
    std::vector<edit> edits;
    if (mine_end - mine == theirs_end - theirs) {
        lay_out_by_position(k, mine, mine_end);
        mine = mine_end;
        theirs = theirs_end;
    } else if (shortest_edits(k.before, mine, mine_end - mine, theirs_end - theirs, edits)) {
        lay_out_edits(k, edits, mine, theirs);
    } else {
        for (; theirs < theirs_end; ++theirs) {
            lay_out_removed(k, theirs);
        }
        for (; mine < mine_end; ++mine) {
            lay_out_inserted(k, mine);
        }
    }
}

// A run of paired operations: taken over from the first met with its partner's pen, each
// before it laid out again in its partner's place.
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

// Each operation paired with the one at its own position where they are equal, else put
// in its place.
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

// Between the edits, the operations of the two frames are paired one for one.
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
