#pragma once

#include "devserver/testsupport/DevServerProcess.h"

#include <gtest/gtest.h>

// One stand-in service per test suite, trusted through its test CA.
struct DevServerSuite {
    static inline devserver::testing::DevServerProcess* server = nullptr;

    static void start()
    {
        server = new devserver::testing::DevServerProcess();
        QString error;
        ASSERT_TRUE(server->start(&error)) << qPrintable(error);
        qputenv("QV_EXTRA_CA_FILE", server->caFile().toUtf8());
    }
    static void stop()
    {
        delete server;
        server = nullptr;
    }
};

// A fixture, on top of Base, whose whole suite talks to one stand-in service.
template <class Base = ::testing::Test>
class DevServerSuiteFixture : public Base {
protected:
    static void SetUpTestSuite()
    {
        DevServerSuite::start();
        server = DevServerSuite::server;
    }
    static void TearDownTestSuite()
    {
        DevServerSuite::stop();
        server = nullptr;
    }

    static inline devserver::testing::DevServerProcess* server = nullptr;
};
