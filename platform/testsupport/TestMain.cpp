// main() of every test program: a Qt application object first, so event
// loops, timers, queued calls and D-Bus connections work inside the tests;
// before it, the check that the tests run away from the developer's desktop.
#include "platform/testsupport/PrivateSession.h"

#include <gtest/gtest.h>

#ifdef QV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    if (const int status = platform::testing::runInPrivateSessionUnlessInOne(argc, argv); status >= 0)
        return status;
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
