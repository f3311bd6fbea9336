#include "services/sync/FailedWorkRetry.h"

#include "core/net/QVURLError.h"
#include "core/server/QSSServer.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace {

QString itemOf(const QVSyncOperation& operation)
{
    return QStringLiteral("%1,%2 %3 -> %4").arg(operation.type()).arg(operation.direction()).arg(operation.path(), operation.additionalPath());
}

} // namespace

FailedWorkRetry::FailedWorkRetry(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

bool FailedWorkRetry::isNetworkFailure(const QVSyncOperation& operation)
{
    const platform::Error error = operation.lastError();
    return (error.domain == kQVURLErrorDomain && error.code != kQVURLErrorCancelled) || error.domain == kQSSServerTransportErrorDomain;
}

std::chrono::milliseconds FailedWorkRetry::pause() const
{
    QMutexLocker lock(&m_mutex);
    return m_pause;
}

std::vector<std::shared_ptr<QVSyncOperation>> FailedWorkRetry::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return {m_waiting.cbegin(), m_waiting.cend()};
}

void FailedWorkRetry::operationSucceeded(const QVSyncOperation& operation)
{
    if (operation.parentOperation())
        return;
    QMutexLocker lock(&m_mutex);
    m_otherFailures.remove(itemOf(operation));
    m_pause = kFirstPause;
}

void FailedWorkRetry::operationFailed(const QVSyncOperation& operation, bool network)
{
    // The work a folder pass contains is its own again: the pass is what goes again.
    if (operation.parentOperation() || operation.isCancelled() || operation.isSetAside() || operation.path().isEmpty())
        return;
    // What the engine found itself (a source that is gone, a path it refuses) a repeat finds again.
    if (!network && operation.lastError().domain == kQVSyncOperationErrorDomain)
        return;
    const QString item = itemOf(operation);
    std::chrono::milliseconds pause{};
    {
        QMutexLocker lock(&m_mutex);
        if (!network && ++m_otherFailures[item] > kOtherFailureTries)
            return;
        // A conflict settled by "keep both" before the failure is met afresh:
        // the copy goes to the original destination, not to the alternative name.
        const QString original = operation.userInfo().value(kQVOperationOriginalPath).toString();
        auto again = operation.copy();
        again->setPath(operation.path());
        again->setAdditionalPath(original.isEmpty() ? operation.additionalPath() : original);
        // A whole transfer waiting for this item covers one that may only replace.
        const auto waiting = m_waiting.constFind(item);
        if (waiting == m_waiting.constEnd() || (*waiting)->options().value(kQVOperationOptionReplaceOnly).toBool())
            m_waiting.insert(item, again);
        if (m_retryDue)
            return;
        m_retryDue = true;
        pause = m_pause;
    }
    QV_LOG("%s failed%s; it goes again in %lld s", qPrintable(operation.path()), network ? " for the network" : "",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(pause).count()));
    m_dependencies.after(pause, [this] { retryDue(); });
}

void FailedWorkRetry::retryDue()
{
    QHash<QString, std::shared_ptr<QVSyncOperation>> due;
    {
        QMutexLocker lock(&m_mutex);
        due.swap(m_waiting);
        m_retryDue = false;
        // Should this round fail as well, the next waits longer.
        m_pause = std::min(m_pause * 2, kLongestPause);
    }
    for (const auto& operation : std::as_const(due))
        m_dependencies.schedule(operation);
}
