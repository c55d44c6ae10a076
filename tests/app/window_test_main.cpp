// main() of the tests that drive the real main window: one QApplication for the whole
// test program, on Qt's offscreen platform unless the environment names another one, with
// a data directory of its own.
#include <gtest/gtest.h>

#include <QApplication>

#include "corvane_resources.h"
#include "process.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The break-in runs the tests make are recorded in a history of their own.
    testfx::TempDir data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data / "data"));
    QApplication app(argc, argv);
    CorvaneInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
