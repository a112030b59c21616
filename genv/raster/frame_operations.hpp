// The drawing operations of one frame, recorded so that a refresh can compare them with
// the frame before and repaint only the pixels whose operations changed, and the layout a
// painted frame leaves for that comparison. Used by the output stream, gout.
#pragma once

#include "canvas.hpp"
#include "operations.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace genv {

// Where each operation of a painted frame drew and from which pen, and the pen where the
// frame left it: what the next frame is compared with. Only frame_operations::paint makes one;
// the default one holds nothing, and a frame compared with it is painted whole.
class frame_layout {
  public:
    // Whether a painted frame made it, so that the next can be compared with that frame.
    bool holds_frame() const { return made_; }

  private:
    friend class frame_operations;
    struct placement {
        rect area;
        pen_state at;
    };
    std::vector<placement> placements_;
    pen_state end_;
    bool made_ = false;
};

// What painting a frame gives: its layout, and the disjoint rectangles repainted.
struct painted_frame {
    frame_layout layout;
    std::vector<rect> repainted;
};

class frame_operations {
  public:
    // Forgets the operations; the next ones start from `pen`.
    void start(const pen_state& pen);
    // Adds an operation to the frame, keeping what its description records of it.
    template <class Op> void record(const Op& o) {
        const recorded_arguments a = operation<Op>::record(o);
        // Each member stored on its own: a whole op built beside the vector and copied in
        // would be read back before its parts are written, which stalls the CPU.
        op& r = ops_.emplace_back();
        r.kind = std::uint32_t(kind_of<Op>);
        r.n[0] = a.n[0];
        r.n[1] = a.n[1];
        r.n[2] = a.n[2];
        r.bytes_at = std::uint32_t(texts_.size());
        r.bytes_size = std::uint32_t(a.bytes.size());
        if (!a.bytes.empty()) {
            texts_.append(a.bytes.data(), a.bytes.size());
        }
    }
    void record(const drawing_operation& op) {
        std::visit([this](const auto& o) { record(o); }, op);
    }
    std::size_t size() const { return ops_.size(); }
    // Same start and same operations: the frame paints exactly what the other one did.
    bool same_as(const frame_operations& other) const;

    // Paints this frame onto `c`, which must hold `before` as painted with the layout
    // `shown`: only the pixels of operations that differ from it are repainted (all of
    // them when `shown` holds nothing). Leaves the pen where the frame leaves it.
    painted_frame paint(canvas& c, const frame_operations& before, const frame_layout& shown) const;
    // Paints this frame onto `c` whole.
    painted_frame paint(canvas& c) const;

  private:
    // An operation as recorded: its kind (kind_of), its numbers, and its bytes at
    // texts_[bytes_at .. bytes_at + bytes_size). Every member is set, and there is no
    // padding, so that whole frames compare with memcmp.
    struct op {
        std::uint32_t kind;
        int n[3];
        std::uint32_t bytes_at, bytes_size;
    };
    recorded_arguments arguments(const op& o) const {
        return {{o.n[0], o.n[1], o.n[2]},
                std::string_view(texts_).substr(o.bytes_at, o.bytes_size)};
    }
    // Where each operation draws and from which pen; empty areas for those that do not.
    using placement = frame_layout::placement;
    // Lays out again only the operations that may draw otherwise than in `before`, making
    // `layout` from `shown` and adding what they change to `dirty`.
    void lay_out_changes(const canvas& c, const frame_operations& before, const frame_layout& shown,
                         frame_layout& layout, std::vector<rect>& dirty) const;
    // One step from the frame before to this one: operation `mine` of this frame inserted
    // before operation `theirs` of the frame before, or `theirs` removed before `mine`.
    struct edit {
        std::size_t mine, theirs;
        bool inserted;
    };
    // The fewest insertions and removals, at most max_edits, that turn operations
    // [first, first + m) of `before` into [first, first + n) of this frame, in order of
    // position; false when more are needed.
    bool shortest_edits(const frame_operations& before, std::size_t first, std::size_t n,
                        std::size_t m, std::vector<edit>& edits) const;
    // Laying out this frame against the one before, operation by operation: the layout
    // being made, the rectangles that change and the pen where this frame has it.
    struct comparison {
        const canvas& c;
        const frame_operations& before;
        const frame_layout& shown;
        std::vector<placement>& placements;
        std::vector<rect>& dirty;
        pen_state pen;
    };
    // Operations [mine, mine + count) are equal to [theirs, theirs + count) of the frame
    // before.
    void lay_out_equal(comparison& k, std::size_t mine, std::size_t theirs,
                       std::size_t count) const;
    // Operation `mine` in the place of `theirs`, equal to it or not.
    void lay_out_in_place(comparison& k, std::size_t mine, std::size_t theirs) const;
    // Operation `mine`, which the frame before did not have.
    void lay_out_inserted(comparison& k, std::size_t mine) const;
    // Operation `theirs` of the frame before, which this frame does not have.
    void lay_out_removed(comparison& k, std::size_t theirs) const;
    // Operations [from, to) of this frame in the places of the same ones of the frame
    // before, which has as many.
    void lay_out_by_position(comparison& k, std::size_t from, std::size_t to) const;
    // Operations [mine, mine_end) of this frame against [theirs, theirs_end) of the frame
    // before, between their common start and end; moves both on to the ends.
    void lay_out_between(comparison& k, std::size_t& mine, std::size_t& theirs,
                         std::size_t mine_end, std::size_t theirs_end) const;
    // Operations from `mine` of this frame and `theirs` of the frame before, up to and
    // including the last of `edits`; moves both on past it.
    void lay_out_edits(comparison& k, const std::vector<edit>& edits, std::size_t& mine,
                       std::size_t& theirs) const;
    // Lays out every operation.
    frame_layout lay_out(const canvas& c) const;
    // Paints the operations of `layout` that touch the rectangles of `dirty`.
    void paint_areas(canvas& c, const frame_layout& layout, const std::vector<rect>& dirty) const;
    // Where operation i draws from `pen`, which it moves on.
    placement place(const canvas& c, std::size_t i, pen_state& pen) const;
    // Whether operation i of this frame and j of `other` are the same operation. Called for
    // nearly every operation of every frame, so kept where it can be inlined.
    bool same_op(std::size_t i, const frame_operations& other, std::size_t j) const {
        const op& a = ops_[i];
        const op& b = other.ops_[j];
        return a.kind == b.kind && a.n[0] == b.n[0] && a.n[1] == b.n[1] && a.n[2] == b.n[2] &&
               a.bytes_size == b.bytes_size &&
               (a.bytes_size == 0 || texts_.compare(a.bytes_at, a.bytes_size, other.texts_,
                                                    b.bytes_at, b.bytes_size) == 0);
    }
    // Whether operation i placed as `mine` paints exactly the pixels that operation j of
    // `other` placed as `theirs` painted.
    bool same_paint(std::size_t i, const placement& mine, const frame_operations& other,
                    std::size_t j, const placement& theirs) const;

    pen_state start_;
    std::vector<op> ops_;
    std::string texts_;
};

} // namespace genv
