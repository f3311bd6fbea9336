#include "devserver/testsupport/SuiteServer.h"

namespace devserver::testing {

namespace {
// The variable through which the client adds a CA to the ones it trusts.
constexpr char kExtraCAFileVariable[] = "QV_EXTRA_CA_FILE";
} // namespace

void SuiteServer::start(DevServerProcess::Options options)
{
    m_error.clear();
    m_server = std::make_unique<DevServerProcess>(std::move(options));
    if (m_server->start(&m_error))
        qputenv(kExtraCAFileVariable, m_server->caFile().toUtf8());
    else if (m_error.isEmpty())
        m_error = QStringLiteral("devserver did not start");
}

void SuiteServer::stop()
{
    m_server.reset();
    qunsetenv(kExtraCAFileVariable);
}

} // namespace devserver::testing
