// One QApplication for the whole run (Qt allows only one per process); tests run on its thread, which is the
// UI thread, and spin the event loop while they wait.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    // CMake sets the offscreen platform for each test; listing the tests at build time runs without it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
