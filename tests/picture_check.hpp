// Pictures compared in GoogleTest: an assertion that names the first differing pixel. Used
// by the unit and end-to-end tests.
#pragma once

#include "picture.hpp"

#include <gtest/gtest.h>

// Equal pictures, or the first differing pixel with both colours.
::testing::AssertionResult same_picture(const picture& got, const picture& want);
