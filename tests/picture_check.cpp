// The pictures' comparison for GoogleTest tests, declared in picture_check.hpp.
#include "picture_check.hpp"

::testing::AssertionResult same_picture(const picture& got, const picture& want) {
    if (got.width != want.width || got.height != want.height) {
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height
                                             << ", expected " << want.width << "x" << want.height;
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.at(x, y) != want.at(x, y)) {
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << got.at(x, y)
                       << ", expected " << want.at(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}
