// One QApplication for every test of the platform services, offscreen unless
// the caller chose a display.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "PlatformChild.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "--platform-child") == 0) {
        return stervan::testing::runPlatformChild(argc, argv, argv[2]);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
