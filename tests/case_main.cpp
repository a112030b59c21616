// The main function of every GoogleTest program of the suite: GoogleTest's own, except that
// a table of cases that throws while GoogleTest builds it ends the program with a message
// saying so and what it threw, in place of std::terminate's abort.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        // GoogleTest builds every table of cases here, before it lists or runs any case.
        ::testing::InitGoogleTest(&argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: a table of cases could not be built: %s\n", argv[0], e.what());
        return 1;
    }
    return RUN_ALL_TESTS();
}
