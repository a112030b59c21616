// Pictures compared in GoogleTest: an assertion that names the first differing pixel and,
// in a picture of the game's window, the element of the layout that holds it. Used by the
// unit, fuzz and end-to-end tests.
#pragma once

#include "picture.hpp"

#include <gtest/gtest.h>

#include <string>

// Equal pictures, or the first differing pixel with both colours and, where the pictures
// are of the game's window (at any whole factor), the element of the layout holding it.
::testing::AssertionResult same_picture(const picture& got, const picture& want);

// The element of the game's layout that holds window pixel (x, y) at factor 1: "cell c, r",
// "the result line" (drawn over the turn line where they overlap), "the turn line", "the
// RESTART button", "the strip above the grid" or "the strip below the grid".
std::string layout_element_at(int x, int y);
