// The game fuzzer's frame check: a frame that shows the state passes, whatever frames were
// checked before it, and one that does not is described by its first difference, the
// element holding it and both colours.
#include "board.hpp"
#include "frame_check.hpp"
#include "support.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a picture of the window on the video surface, as if the game had presented it.
void show(const picture& p) {
    SDL_Surface* s = SDL_GetVideoSurface();
    for (int y = 0; y < p.height; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < p.width; ++x) {
            const rgb c = p.at(x, y);
            row[x] = SDL_MapRGB(s->format, Uint8(c.r), Uint8(c.g), Uint8(c.b));
        }
    }
}

picture frame_of(const rows& board, const top_strip& t) {
    return frame(board, t.turn_line, t.result, t.result_colour, t.pressed);
}

rows with_marks() {
    rows board = empty_board();
    cell_at(board, 3, 4) = 'X';
    cell_at(board, last_column, last_row) = 'O';
    return board;
}

// Strips that differ from the first in one member each, colours included that agree in
// the parity of their red and blue.
const std::vector<top_strip> strips = {{"GAME OVER", "Player 1 won", red, false},
                                       {"GAME OVER", "Player 2 won", red, false},
                                       {"Player 1's turn", "Player 1 won", red, false},
                                       {"GAME OVER", "Player 1 won", red, true},
                                       {"GAME OVER", "Player 1 won", rgb{255, 90, 0}, false}};

TEST(FrameCheck, every_member_of_the_strip_keys_what_is_kept) {
    open_window(window_width, window_height);
    SDL_Surface* s = SDL_GetVideoSurface();
    frame_check check;
    const rows board = with_marks();
    for (int round = 0; round < 2; ++round) {
        for (std::size_t shown = 0; shown < strips.size(); ++shown) {
            show(frame_of(board, strips[shown]));
            for (std::size_t state = 0; state < strips.size(); ++state) {
                const std::string found = check.differences(s, board, strips[state]);
                if (state == shown) {
                    EXPECT_EQ(found, "") << "strip " << shown << ", round " << round;
                } else {
                    EXPECT_NE(found, "") << "strip " << shown << " checked as " << state;
                    EXPECT_EQ(found.find("shows no difference"), std::string::npos) << found;
                }
            }
        }
    }
}

// A frame shown for one state and checked against another: the description must name the
// first difference where same_picture would, with the element and the colours.
struct mismatch_case {
    const char* name;
    rows shown_board;
    top_strip shown;
    rows state_board;
    top_strip state;
};

void PrintTo(const mismatch_case& c, std::ostream* os) {
    *os << c.name;
}

class Mismatch : public ::testing::TestWithParam<mismatch_case> {};

TEST_P(Mismatch, is_described_by_its_first_difference) {
    const mismatch_case& c = GetParam();
    open_window(window_width, window_height);
    const picture shown = frame_of(c.shown_board, c.shown);
    show(shown);
    frame_check check;
    const std::string found = check.differences(SDL_GetVideoSurface(), c.state_board, c.state);
    const std::string whole = same_picture(shown, frame_of(c.state_board, c.state)).message();
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(found, whole + "; against the frame drawn whole: " + whole);
}

top_strip turn_of_player_1() {
    return {"Player 1's turn", "", white, false};
}

rows with_cell(char owner, int c, int r) {
    rows board = empty_board();
    cell_at(board, c, r) = owner;
    return board;
}

INSTANTIATE_TEST_SUITE_P(
    FrameCheck, Mismatch,
    ::testing::Values(mismatch_case{"a_cell_not_marked", empty_board(), turn_of_player_1(),
                                    with_cell('X', 3, 4), turn_of_player_1()},
                      mismatch_case{"the_last_cell_of_the_other_player",
                                    with_cell('X', last_column, last_row), turn_of_player_1(),
                                    with_cell('O', last_column, last_row), turn_of_player_1()},
                      mismatch_case{"another_turn_line", empty_board(), turn_of_player_1(),
                                    empty_board(), top_strip{"Player 2's turn", "", white, false}},
                      mismatch_case{"the_result_in_another_colour", with_marks(),
                                    top_strip{"GAME OVER", "Player 1 won", red, false},
                                    with_marks(),
                                    top_strip{"GAME OVER", "Player 1 won", blue, false}},
                      mismatch_case{"the_button_not_pressed", empty_board(),
                                    top_strip{"Player 1's turn", "", white, true}, empty_board(),
                                    turn_of_player_1()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
