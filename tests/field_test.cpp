// The board cell: its picture, marking by the parity of turn, what does not mark, reset.
#include "game_support.hpp"

using namespace genv;

namespace {

// A cell where the board puts column 1, row 0, and its centre (mx, my), where it is pressed.
constexpr int x0 = cell_left(1), y0 = cell_top(0), mx = cell_x(1), my = cell_y(0);

// The cell is rebuilt for each test, but turn is a global that outlives them, so SetUp puts it
// back to 0. Without that, the owner expected after a press would depend on which tests ran
// before.
struct FieldTest : ::testing::Test {
    Field cell{x0, y0, cell_size, cell_size};
    void SetUp() override {
        open_window(window_width, window_height);
        turn = 0;
    }
    // Draws the cell and presents it before reading its centre pixel, since screen_at looks at
    // what has been shown.
    rgb interior() {
        cell.draw();
        gout << refresh;
        return screen_at(mx, my);
    }
};

TEST_F(FieldTest, new_cell_is_empty_and_draws_a_white_framed_black_square) {
    EXPECT_EQ(cell.getPlayer(), 0u);
    cell.draw();
    gout << refresh;
    picture want(window_width, window_height);
    want.fill(x0, y0, x0 + cell_size - 1, y0 + cell_size - 1, white);
    // The corners given to fill are inclusive, so insetting the black square by one pixel on each
    // side leaves a white frame one pixel wide.
    want.fill(x0 + 1, y0 + 1, x0 + cell_size - 2, y0 + cell_size - 2, black);
    EXPECT_TRUE(same_picture(screen(), want));
}

TEST_F(FieldTest, press_marks_by_the_parity_of_turn) {
    struct {
        unsigned before;
        unsigned owner;
        rgb colour;
    } cases[] = {{0, 1, red}, {1, 2, blue}, {6, 1, red}, {7, 2, blue}, {0xFFFFFFFFu, 2, blue}};
    for (const auto& c : cases) {
        // An owned cell ignores presses, so each case has to start from an empty one.
        cell.resetField();
        turn = c.before;
        cell.handle(press_at(mx, my));
        EXPECT_EQ(cell.getPlayer(), c.owner) << c.before;
        // Unsigned addition wraps, so in the last case 0xFFFFFFFF is odd, marks for player 2 and
        // leaves turn at 0.
        EXPECT_EQ(turn, c.before + 1) << c.before;
        EXPECT_EQ(interior(), c.colour) << c.before;
    }
}

TEST_F(FieldTest, events_that_do_not_mark) {
    struct {
        const char* name;
        event ev;
    } cases[] = {
        {"left edge column", press_at(x0, my)},
        {"top edge row", press_at(mx, y0)},
        {"column beyond the right edge", press_at(x0 + cell_size, my)},
        {"row beyond the bottom edge", press_at(mx, y0 + cell_size)},
        {"left release", release_at(mx, my)},
        {"movement", motion_at(mx, my)},
        {"middle press", press_at(mx, my, btn_middle)},
        {"right press", press_at(mx, my, btn_right)},
        {"wheel up", press_at(mx, my, btn_wheelup)},
        {"wheel down", press_at(mx, my, btn_wheeldown)},
        {"key carrying a left button", event{'a', mx, my, btn_left, 0, ev_key}},
        {"timer", event{0, mx, my, btn_left, 10, ev_timer}},
    };
    // The cell is not reset between events, so the first name reported is the event that marked
    // it; later cases then fail too.
    for (const auto& c : cases) {
        cell.handle(c.ev);
        EXPECT_EQ(cell.getPlayer(), 0u) << c.name;
        EXPECT_EQ(turn, 0u) << c.name;
    }
    EXPECT_EQ(interior(), black);
}

TEST_F(FieldTest, owned_cell_keeps_its_owner_and_turn) {
    cell.handle(press_at(mx, my));
    // By now turn is 1, so a second mark would show as owner 2 and turn 2.
    cell.handle(press_at(mx + 1, my + 1));
    EXPECT_EQ(cell.getPlayer(), 1u);
    EXPECT_EQ(turn, 1u);
}

TEST_F(FieldTest, reset_empties_the_cell_and_leaves_turn) {
    cell.handle(press_at(mx, my));
    cell.resetField();
    EXPECT_EQ(cell.getPlayer(), 0u);
    EXPECT_EQ(turn, 1u);
    EXPECT_EQ(interior(), black);
    // Resetting a cell that is already empty must be harmless.
    cell.resetField();
    EXPECT_EQ(cell.getPlayer(), 0u);
}

} // namespace
