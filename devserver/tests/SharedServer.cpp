/*
 * Registers a GoogleTest environment during static initialisation; its SetUp makes the process
 * behind sharedServer(), which may be called only while tests run, because the pointer is null
 * before and after.
 */
#include "SharedServer.h"

#include <gtest/gtest.h>

namespace devserver::testing {

namespace {

constexpr int kFastPollSeconds = 2;

DevServerProcess* g_server = nullptr;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        DevServerProcess::Options options;
        options.nextRequestDelaySeconds = kFastPollSeconds;
        g_server = new DevServerProcess(options);
        QString error;
        ASSERT_TRUE(g_server->start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

} // namespace

DevServerProcess& sharedServer()
{
    return *g_server;
}

} // namespace devserver::testing
