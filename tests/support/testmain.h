// main() for tests that drive the real window: the application set up as the program sets it up.
#pragma once

#include "mainwindow/application.h"

#include <QTest>

// Expands to a whole main(), so use it once per test executable. The application object is created
// and set up before the test object, whose constructor and members may therefore create widgets,
// and it is destroyed after it, since locals go in reverse order. The exit code is qExec's result,
// zero when no test failed.
#define ZENTHRA_WINDOW_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TApplication app(argc, argv);                                                                      \
        setUpApplication(app);                                                                             \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return QTest::qExec(&tc, argc, argv);                                                              \
    }
