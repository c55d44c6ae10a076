// main() of the tests that drive the real main window: one QApplication for the whole
// test program, on Qt's offscreen platform unless the environment names another one, with
// a data and a settings directory of its own.
#include <gtest/gtest.h>

#include <QApplication>

#include "corvane_resources.h"
#include "process.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The break-in runs the tests make are recorded in a history of their own, and the
    // settings the window saves go to a folder of its own: test programs run side by side.
    testfx::TempDir data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data / "data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(data / "config"));
    QApplication app(argc, argv);
    CorvaneInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
