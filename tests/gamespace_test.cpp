// The game board: marking through the board, whole frames, the end of a game, restart,
// and the win and full-board detection.
#include "game_support.hpp"

#include <algorithm>

using namespace genv;

namespace {

struct Board : ::testing::Test {
    GameSpace game{focus_rect.x, focus_rect.y, focus_rect.sx, focus_rect.sy};
    void SetUp() override {
        open_window(window_width, window_height);
        turn = 0;
    }
    picture drawn() {
        draw(game);
        return screen();
    }
    void click(int c, int r) {
        game.handle(press_at(cell_x(c), cell_y(r)));
        game.handle(release_at(cell_x(c), cell_y(r)));
    }
    // Player 2 wins with O down to the left from the top-right corner, while player 1
    // spreads X along the bottom row; one movement after the winning release shows the
    // result. Gives the board as it then stands.
    rows play_a_blue_win();
};

// n cells of `owner` from column c, row r, stepping (dc, dr). A cell off the board names
// the caller's line, the table's case.
rows line(int c, int r, int dc, int dr, int n, char owner, rows board = empty_board(),
          call_site at = call_site()) {
    for (int k = 0; k < n; ++k) {
        cell_at(board, c + k * dc, r + k * dr, at) = owner;
    }
    return board;
}

rows Board::play_a_blue_win() {
    rows won = line(last_column, 0, -1, 1, 5, 'O');
    click(0, last_row);
    won[last_row][0] = 'X';
    for (int k = 0; k < 5; ++k) {
        click(last_column - k, k);
        if (k < 4) {
            click(2 + 2 * k, last_row);
            won[last_row][2 + 2 * k] = 'X';
        }
    }
    game.handle(motion_at(5, 5));
    return won;
}

// The full board without a line that the tests play out.
const rows full_draw = line_free_board();

// The tests' own line check, on which the draw and the fuzzing oracle rely: it finds a line
// of five in each direction, up to the grid's far edges, and nothing shorter or wrapped.
TEST(LineCheck, finds_exactly_the_lines_of_five) {
    EXPECT_FALSE(holds_five(empty_board(), 'X'));
    EXPECT_TRUE(holds_five(line(last_column - 4, last_row, 1, 0, 5, 'X'), 'X'));
    EXPECT_TRUE(holds_five(line(last_column, last_row - 4, 0, 1, 5, 'O'), 'O'));
    EXPECT_TRUE(holds_five(line(last_column - 4, last_row - 4, 1, 1, 5, 'X'), 'X'));
    EXPECT_TRUE(holds_five(line(4, last_row - 4, -1, 1, 5, 'X'), 'X'));
    EXPECT_FALSE(holds_five(line(0, 0, 1, 1, 5, 'X'), 'O'));
    EXPECT_FALSE(holds_five(line(0, 0, 1, 1, 4, 'X'), 'X'));
    EXPECT_FALSE(holds_five(line(last_column - 3, 3, 1, 0, 4, 'X', line(0, 4, 1, 0, 1, 'X')), 'X'));
}

// The line-free board fills every cell, holds no line of five for either player, and its
// cells can be played in turns from X, so that playing it out ends in a draw.
TEST(LineFreeBoard, is_full_without_a_line_and_playable_in_turns) {
    int xs = 0, os = 0;
    for (const std::string& row : full_draw) {
        xs += int(std::count(row.begin(), row.end(), 'X'));
        os += int(std::count(row.begin(), row.end(), 'O'));
    }
    EXPECT_EQ(xs + os, board_cells);
    EXPECT_TRUE(xs == os || xs == os + 1) << xs << " X, " << os << " O";
    EXPECT_FALSE(holds_five(full_draw, 'X'));
    EXPECT_FALSE(holds_five(full_draw, 'O'));
    const auto order = alternating(full_draw);
    ASSERT_EQ(order.size(), std::size_t(board_cells));
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(full_draw[order[i].second][order[i].first], i % 2 == 0 ? 'X' : 'O') << i;
    }
}

TEST_F(Board, fresh_board_frame) {
    EXPECT_TRUE(same_picture(drawn(), frame(empty_board(), "Player 1's turn")));
}

TEST_F(Board, cells_are_placed_from_the_first_argument) {
    // A board built at (0, 90, ...) puts its rows at 0 + cell_size r: the first argument.
    GameSpace shifted(0, 90, focus_rect.sx, focus_rect.sy);
    shifted.handle(press_at(cell_x(0), cell_size / 2));
    shifted.draw();
    gout << refresh;
    EXPECT_EQ(screen_at(cell_x(0), cell_size / 2), red);
    EXPECT_EQ(screen_at(0, 0), white);
}

TEST_F(Board, marks_alternate_and_the_turn_line_follows) {
    click(3, 4);
    EXPECT_TRUE(same_picture(drawn(), frame(line(3, 4, 1, 0, 1, 'X'), "Player 2's turn")));
    click(last_column, last_row);
    rows want = line(3, 4, 1, 0, 1, 'X');
    want[last_row][last_column] = 'O';
    EXPECT_TRUE(same_picture(drawn(), frame(want, "Player 1's turn")));
    EXPECT_EQ(turn, 2u);
}

TEST_F(Board, events_that_mark_nothing) {
    click(0, 0);
    const event events[] = {
        press_at(cell_x(0), cell_y(0)),    // an owned cell
        press_at(cell_left(1), cell_y(2)), // on a vertical grid line
        press_at(cell_x(2), cell_top(2)),  // on a horizontal grid line
        press_at(cell_x(2), cell_y(2), btn_right),
        press_at(cell_x(2), cell_y(2), btn_middle),
        press_at(cell_x(2), cell_y(2), btn_wheelup),
        release_at(cell_x(2), cell_y(2)),
        motion_at(cell_x(2), cell_y(2)),
        key_event('a'),
        press_at(cell_x(2), cell_top(board_rows) + 5), // below the grid
    };
    for (const event& ev : events) {
        game.handle(ev);
    }
    EXPECT_EQ(turn, 1u);
    EXPECT_TRUE(same_picture(drawn(), frame(line(0, 0, 1, 0, 1, 'X'), "Player 2's turn")));
}

TEST_F(Board, winning_press_shows_game_over_and_the_next_event_the_winner) {
    for (int k = 0; k < 4; ++k) {
        click(k, 0); // X
        click(k, 1); // O
    }
    game.handle(press_at(cell_x(4), cell_y(0)));
    rows want = line(0, 0, 1, 0, 5, 'X', line(0, 1, 1, 0, 4, 'O'));
    EXPECT_TRUE(same_picture(drawn(), frame(want, "GAME OVER")));
    game.handle(release_at(cell_x(4), cell_y(0)));
    EXPECT_TRUE(same_picture(drawn(), frame(want, "GAME OVER", "Player 1 won", red)));
    // An ended game takes no marks.
    click(middle_column, middle_row);
    EXPECT_EQ(turn, 9u);
    EXPECT_TRUE(same_picture(drawn(), frame(want, "GAME OVER", "Player 1 won", red)));
}

TEST_F(Board, player_two_wins_in_blue) {
    const rows want = play_a_blue_win();
    EXPECT_EQ(shown(game), want);
    EXPECT_TRUE(same_picture(drawn(), frame(want, "GAME OVER", "Player 2 won", blue)));
}

TEST_F(Board, full_board_without_a_line_is_a_draw) {
    const auto order = alternating(full_draw);
    ASSERT_EQ(order.size(), std::size_t(board_cells));
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        click(order[i].first, order[i].second);
    }
    EXPECT_FALSE(game.filledCheck());
    EXPECT_EQ(turn, unsigned(board_cells - 1));
    game.handle(press_at(cell_x(order.back().first), cell_y(order.back().second)));
    EXPECT_TRUE(game.filledCheck());
    EXPECT_TRUE(same_picture(drawn(), frame(full_draw, "GAME OVER")));
    game.handle(release_at(0, 0));
    EXPECT_TRUE(same_picture(drawn(), frame(full_draw, "GAME OVER", "DRAW", white)));
}

// The result line takes the colour of each result anew: after a blue win and a restart, a
// drawn game's "DRAW" is white.
TEST_F(Board, draw_after_a_blue_win_is_white) {
    const rows won = play_a_blue_win();
    ASSERT_TRUE(same_picture(drawn(), frame(won, "GAME OVER", "Player 2 won", blue)));
    game.handle(press_at(restart_x, restart_y));
    game.handle(release_at(restart_x, restart_y));
    for (const auto& cell : alternating(full_draw)) {
        click(cell.first, cell.second);
    }
    game.handle(motion_at(0, 0));
    EXPECT_TRUE(same_picture(drawn(), frame(full_draw, "GAME OVER", "DRAW", white)));
}

TEST_F(Board, restart_in_a_running_game_gives_player_one_the_move) {
    click(5, 5);
    game.handle(press_at(restart_x, restart_y));
    EXPECT_EQ(turn, 0u);
    EXPECT_TRUE(same_picture(drawn(), frame(empty_board(), "Player 1's turn", "", white, true)));
    game.handle(release_at(restart_x, restart_y));
    EXPECT_TRUE(same_picture(drawn(), frame(empty_board(), "Player 1's turn")));
    click(6, 6);
    EXPECT_EQ(shown(game), line(6, 6, 1, 0, 1, 'X'));
}

TEST_F(Board, restart_in_an_ended_game_clears_the_result) {
    // Player 1 wins with the ninth mark, so player 2 would move next.
    for (int k = 0; k < 5; ++k) {
        click(5, 5 + k);
        if (k < 4) {
            click(2 * k, 0);
        }
    }
    ASSERT_EQ(turn, 9u);
    game.handle(motion_at(1, 1));
    // The button's top-left pixel inside its frame.
    game.handle(press_at(restart_button_rect.x + 1, restart_button_rect.y + 1));
    EXPECT_TRUE(same_picture(drawn(), frame(empty_board(), "Player 1's turn", "", white, true)));
    click(7, 7);
    EXPECT_EQ(shown(game), line(7, 7, 1, 0, 1, 'X'));
}

TEST_F(Board, release_or_movement_over_restart_does_nothing) {
    click(5, 5);
    game.handle(release_at(restart_x, restart_y));
    game.handle(motion_at(restart_x, restart_y));
    game.handle(press_at(restart_button_rect.x, restart_y)); // the left frame line is not clickable
    EXPECT_EQ(shown(game), line(5, 5, 1, 0, 1, 'X'));
    EXPECT_EQ(turn, 1u);
}

struct line_case {
    case_name name;
    rows board;
    bool one, two;
};

// GoogleTest names a failing case by what this prints.
void PrintTo(const line_case& c, std::ostream* os) {
    *os << c.name << ": player 1 " << (c.one ? "has" : "has no") << " line, player 2 "
        << (c.two ? "has" : "has no") << " line";
}

class Lines : public ::testing::TestWithParam<line_case> {};

TEST_P(Lines, has_won_finds_exactly_the_lines_of_five) {
    open_window(window_width, window_height);
    GameSpace game(focus_rect.x, focus_rect.y, focus_rect.sx, focus_rect.sy);
    place(game, GetParam().board);
    EXPECT_EQ(shown(game), GetParam().board);
    EXPECT_EQ(game.hasWon(1), GetParam().one);
    EXPECT_EQ(game.hasWon(2), GetParam().two);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        line_case{"empty", empty_board(), false, false},
        line_case{"bottom_row_right_end", line(last_column - 4, last_row, 1, 0, 5, 'X'), true,
                  false},
        line_case{"top_row_left_end", line(0, 0, 1, 0, 5, 'O'), false, true},
        line_case{"left_column_bottom", line(0, last_row - 4, 0, 1, 5, 'O'), false, true},
        line_case{"right_column_top", line(last_column, 0, 0, 1, 5, 'X'), true, false},
        line_case{"down_right_top_left_corner", line(0, 0, 1, 1, 5, 'X'), true, false},
        line_case{"down_right_bottom_right_corner",
                  line(last_column - 4, last_row - 4, 1, 1, 5, 'O'), false, true},
        line_case{"down_left_top_right_corner", line(last_column, 0, -1, 1, 5, 'X'), true, false},
        line_case{"down_left_bottom_left_corner", line(4, last_row - 4, -1, 1, 5, 'O'), false,
                  true},
        line_case{"four", line(3, 3, 1, 1, 4, 'X'), false, false},
        line_case{"five_with_a_gap", line(0, 2, 1, 0, 2, 'X', line(3, 2, 1, 0, 3, 'X')), false,
                  false},
        line_case{"shared_between_players", line(4, 4, 0, 1, 3, 'X', line(4, 7, 0, 1, 2, 'O')),
                  false, false},
        // Four at the right end of row 3 and one at the left end of row 4.
        line_case{"row_wrapping_is_no_line",
                  line(last_column - 3, 3, 1, 0, 4, 'X', line(0, 4, 1, 0, 1, 'X')), false, false},
        line_case{"diagonal_wrapping_is_no_line",
                  line(last_column - 2, 0, 1, 1, 3, 'O', line(0, 3, 1, 1, 2, 'O')), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Board, six_in_a_row_completed_in_the_middle_wins) {
    place(game, line(6, 8, 1, 0, 4, 'O', line(11, 8, 1, 0, 1, 'O')));
    EXPECT_FALSE(game.hasWon(2));
    place(game, line(10, 8, 1, 0, 1, 'O'));
    EXPECT_TRUE(game.hasWon(2));
    game.handle(motion_at(0, 0));
    EXPECT_TRUE(
        same_picture(drawn(), frame(line(6, 8, 1, 0, 6, 'O'), "GAME OVER", "Player 2 won", blue)));
}

TEST_F(Board, empty_board_has_five_empty_cells_in_a_row) {
    EXPECT_TRUE(game.hasWon(0));
    EXPECT_FALSE(game.hasWon(1));
    EXPECT_FALSE(game.hasWon(2));
    EXPECT_FALSE(game.filledCheck());
}

TEST_F(Board, last_mark_fills_the_board_whoever_holds_the_cells) {
    // Fill with a line-free pattern but for one cell, then the last mark.
    rows almost = full_draw;
    almost[last_row][last_column] = '.';
    place(game, almost);
    EXPECT_FALSE(game.filledCheck());
    place(game, line(last_column, last_row, 1, 0, 1, 'O'));
    EXPECT_TRUE(game.filledCheck());
    EXPECT_FALSE(game.hasWon(1));
}

TEST_F(Board, mark_that_completes_a_line_and_fills_the_board_shows_the_winner) {
    rows almost = full_draw;
    // Row 0 becomes XX.XXX: the last mark both fills the board and makes six in a row.
    for (int c = 0; c < 5; ++c) {
        almost[0][c] = 'X';
    }
    almost[0][2] = '.';
    place(game, almost);
    ASSERT_FALSE(game.hasWon(1));
    ASSERT_FALSE(game.filledCheck());
    place(game, line(2, 0, 1, 0, 1, 'X'));
    game.handle(motion_at(0, 0));
    rows want = almost;
    want[0][2] = 'X';
    EXPECT_TRUE(same_picture(drawn(), frame(want, "GAME OVER", "Player 1 won", red)));
}

} // namespace
