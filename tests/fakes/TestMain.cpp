// The main() of every test executable: a Qt application object, so coroutines,
// signals and Qt Network behave as they do in the application, then GoogleTest.
// GUI tests get a QGuiApplication (a QApplication when they show widgets), on
// the offscreen platform unless a display was given.
#include <QCoreApplication>
#ifdef TANDEMO_TEST_WIDGETS
#include <QApplication>
#elif defined(TANDEMO_TEST_GUI)
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TANDEMO_TEST_GUI
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#ifdef TANDEMO_TEST_WIDGETS
    auto app = std::make_unique<QApplication>(argc, argv);
#elif defined(TANDEMO_TEST_GUI)
    auto app = std::make_unique<QGuiApplication>(argc, argv);
#else
    auto app = std::make_unique<QCoreApplication>(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
