// main() of the tests that drive the real main window: one QApplication for the whole
// test program, on Qt's offscreen platform unless the environment names another one.
#include <gtest/gtest.h>

#include <QApplication>

#include "corvane_resources.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CorvaneInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
