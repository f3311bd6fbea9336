#pragma once

#include "devserver/testsupport/DevServerProcess.h"

#include <QString>

#include <memory>

namespace devserver::testing {

// One devserver shared by the tests of a suite, whose client trusts the
// server's CA (through QV_EXTRA_CA_FILE) while it runs. start() belongs in
// SetUpTestSuite and stop() in TearDownTestSuite; a failed start is kept, so
// each test can report it through error() instead of crashing.
class SuiteServer {
public:
    void start(DevServerProcess::Options options = {});
    void stop();

    const QString& error() const { return m_error; }
    DevServerProcess* operator->() const { return m_server.get(); }
    DevServerProcess& operator*() const { return *m_server; }

private:
    std::unique_ptr<DevServerProcess> m_server;
    QString m_error;
};

} // namespace devserver::testing
