// The widget base: the strict hit test and the empty hooks.
#include "support.hpp"
#include "widget.hpp"

#include <climits>

namespace {

struct hit_case {
    int x, y, w, h;
    int mx, my;
    bool hit;
};

TEST(Widget, hit_test_excludes_both_edges_of_each_axis) {
    const hit_case cases[] = {
        // A 30 x 30 widget at the origin.
        {0, 0, 30, 30, 1, 1, true},
        {0, 0, 30, 30, 29, 29, true},
        {0, 0, 30, 30, 15, 15, true},
        {0, 0, 30, 30, 0, 15, false},
        {0, 0, 30, 30, 15, 0, false},
        {0, 0, 30, 30, 30, 15, false},
        {0, 0, 30, 30, 15, 30, false},
        {0, 0, 30, 30, 30, 30, false},
        // The shared border of two touching widgets belongs to neither.
        {30, 0, 30, 30, 30, 15, false},
        {30, 0, 30, 30, 31, 15, true},
        // Widths and heights of 0, 1 or below hit nothing.
        {0, 0, 0, 30, 0, 15, false},
        {0, 0, 1, 30, 0, 15, false},
        {0, 0, 1, 30, 1, 15, false},
        {0, 0, 30, 1, 15, 0, false},
        {0, 0, -5, 30, -2, 15, false},
        {0, 0, 30, -5, 15, -2, false},
        // Negative positions use the same signed comparisons.
        {-10, 0, 20, 30, -9, 15, true},
        {-10, 0, 20, 30, 9, 15, true},
        {-10, 0, 20, 30, -10, 15, false},
        {-10, 0, 20, 30, 10, 15, false},
        {0, -10, 30, 20, 15, -9, true},
        // The first argument is the horizontal coordinate.
        {0, 0, 100, 10, 50, 5, true},
        {0, 0, 100, 10, 5, 50, false},
        // Far edges beyond INT_MAX do not wrap around.
        {INT_MAX - 5, 0, 100, 10, INT_MAX, 5, true},
        {0, INT_MAX - 5, 10, 100, 5, INT_MAX, true},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, -5, -5, true},
        {INT_MIN, 0, -1, 10, INT_MIN, 5, false},
    };
    for (const hit_case& c : cases) {
        const Widget w(c.x, c.y, c.w, c.h);
        EXPECT_EQ(w.is_selected(c.mx, c.my), c.hit)
            << "widget (" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << "), point ("
            << c.mx << ", " << c.my << ")";
    }
}

TEST(Widget, plain_widget_draws_and_handles_nothing) {
    open_window(40, 30);
    Widget w(0, 0, 40, 30);
    w.handle(genv::event{1, 2, 3, 1, 0, genv::ev_mouse});
    w.draw();
    genv::gout << genv::refresh;
    EXPECT_TRUE(same_picture(screen(), picture(40, 30)));
    EXPECT_TRUE(w.is_selected(1, 1));
}

} // namespace
