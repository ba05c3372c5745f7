#include <gtest/gtest.h>

#include "log/log.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Errors reach the console so a failing test shows what the core logged.
    (void)mervalo::log::install_console_logging(*mervalo::log::Filter::parse("error"), mervalo::log::Colour::Never);
    return RUN_ALL_TESTS();
}
