#include "services/sync/FailedWorkRetry.h"

#include "core/net/QVURLError.h"
#include "core/server/QSSServer.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/dispatch/BlockOperation.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace {

QString itemOf(const QVSyncOperation& operation)
{
    return QStringLiteral("%1,%2 %3 -> %4").arg(operation.type()).arg(operation.direction()).arg(operation.path(), operation.additionalPath());
}

bool mayOnlyReplace(const QVSyncOperation& operation)
{
    return operation.options().value(kQVOperationOptionReplaceOnly).toBool();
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
    const Retry retry = retryOf(operation, network);
    if (!retry.copy)
        return;
    // Before the failed operation ends, so that what waits for it is still waiting.
    m_dependencies.schedule(retry.copy, operation, retry.gate);
    if (!retry.roundPause)
        return;
    QV_LOG("%s failed%s; it goes again in %lld s", qPrintable(operation.path()), network ? " for the network" : "",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(*retry.roundPause).count()));
    m_dependencies.after(*retry.roundPause, [this] { retryDue(); });
}

FailedWorkRetry::Retry FailedWorkRetry::retryOf(const QVSyncOperation& operation, bool network)
{
    // The work a folder pass contains is its own again: the pass is what goes again.
    if (operation.parentOperation() || operation.isCancelled() || operation.isSetAside() || operation.path().isEmpty())
        return {};
    // What the engine found itself (a source that is gone, a path it refuses)
    // a repeat finds again; a file that changed on the server while it came
    // down comes as it is now.
    const platform::Error error = operation.lastError();
    if (!network && error.domain == kQVSyncOperationErrorDomain && error.code != kQVSyncOperationErrorServerCopyChanged)
        return {};
    const QString item = itemOf(operation);
    QMutexLocker lock(&m_mutex);
    if (!network && ++m_otherFailures[item] > kOtherFailureTries)
        return {};
    Retry retry;
    if (!m_gate) {
        m_gate = platform::BlockOperation::create([] {});
        retry.roundPause = m_pause;
    }
    retry.gate = m_gate;
    // The copy of this round has not started (its gate is still closed): a
    // whole transfer covers one that may only replace.
    if (const std::shared_ptr<QVSyncOperation> waiting = m_waiting.value(item)) {
        if (mayOnlyReplace(*waiting) && !mayOnlyReplace(operation))
            waiting->setOptions(operation.options());
        retry.copy = waiting;
        return retry;
    }
    // A conflict settled by "keep both" before the failure is met afresh:
    // the copy goes to the original destination, not to the alternative name.
    const QString original = operation.userInfo().value(kQVOperationOriginalPath).toString();
    retry.copy = operation.copy();
    retry.copy->setPath(operation.path());
    retry.copy->setAdditionalPath(original.isEmpty() ? operation.additionalPath() : original);
    m_waiting.insert(item, retry.copy);
    return retry;
}

void FailedWorkRetry::retryDue()
{
    std::shared_ptr<platform::BlockOperation> gate;
    {
        QMutexLocker lock(&m_mutex);
        gate.swap(m_gate);
        m_waiting.clear();
        // Should this round fail as well, the next waits longer.
        m_pause = std::min(m_pause * 2, kLongestPause);
    }
    if (gate)
        gate->start();
}
