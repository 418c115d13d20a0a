// Test entry of the object-storage uploader suites: a core application for the network event
// loop and a temporary tree for every folder the program touches.
#include "ShellTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const shelltest::TestEnvironment environment;
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
