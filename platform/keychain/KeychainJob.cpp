/*
 * Runs one secret-store job asynchronously on the application's thread and makes the caller wait
 * for it. The calling thread decides how run() does this: the main thread starts the job itself
 * and processes events until it is done, while another thread queues the start and sleeps on a
 * condition variable. Both ways meet in an Outcome, which the job's finished handler fills under
 * its mutex and run() reads under the same mutex. The store's error is translated into the
 * Keychain domain last.
 */
#include "platform/keychain/KeychainJob.h"

#include "platform/keychain/Keychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// Shared by the caller and the job, which may finish after the caller gave up.
struct KeychainJob::Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // This starting value never reaches a caller, since run() reads the error only once finished
    // is true.
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString password;
};

namespace {

Error keychainError(Keychain::ErrorCode code, const QString& text)
{
    return Error(QString::fromLatin1(Keychain::kErrorDomain), code, text);
}

Error toError(QKeychain::Error error, const QString& text)
{
    switch (error) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return keychainError(Keychain::NotFound, text);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return keychainError(Keychain::AccessDenied, text);
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return keychainError(Keychain::Unavailable, text);
    // Errors without a case of their own, OtherError among them, differ only by the text passed
    // along.
    default:
        return keychainError(Keychain::Failed, text);
    }
}

QKeychain::Job* makeJob(KeychainJob::Kind kind, const QString& service, const QString& password)
{
    switch (kind) {
    case KeychainJob::Kind::Read:
        return new QKeychain::ReadPasswordJob(service);
    case KeychainJob::Kind::Write: {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setTextData(password);
        return job;
    }
    case KeychainJob::Kind::Delete:
        return new QKeychain::DeletePasswordJob(service);
    }
    return nullptr;
}

// Runs on the main thread.
void startJob(KeychainJob::Kind kind, const QString& service, const QString& account, const QString& password,
              const std::shared_ptr<KeychainJob::Outcome>& outcome)
{
    QKeychain::Job* job = makeJob(kind, service, password);
    job->setKey(account);
    // Never a plain-text file when no secret store is there.
    job->setInsecureFallback(false);
    // The job has no parent and its pointer is not kept, so it must delete itself once finished.
    job->setAutoDelete(true);
    // Connected before start(), so that no result can be missed. The captured pointer keeps the
    // outcome alive after run() has returned.
    QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* finished) {
        std::lock_guard lock(outcome->mutex);
        outcome->error = finished->error();
        outcome->errorString = finished->errorString();
        // The cast gives null for a write or a delete, which leaves the outcome's password empty.
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            outcome->password = read->textData();
        // Set under the same lock as the results, so a waiter that sees true finds them complete.
        outcome->finished = true;
        outcome->done.notify_all();
    });
    job->start();
}

bool waitOnMainThread(KeychainJob::Outcome& outcome, std::chrono::milliseconds timeout)
{
    // The timer only wakes the wait below when the limit has passed.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(timeout);
    while (limit.isActive()) {
        {
            // The lock must be gone before events are processed: the finished handler runs on this
            // same thread inside processEvents and takes the same mutex, which would deadlock.
            std::lock_guard lock(outcome.mutex);
            if (outcome.finished)
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The result may arrive in the same round of events in which the timer expires; this last look
    // still counts it as finished.
    std::lock_guard lock(outcome.mutex);
    return outcome.finished;
}

bool waitOnOtherThread(KeychainJob::Outcome& outcome, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(outcome.mutex);
    // The predicate covers a result that came before the wait began, as well as spurious wake-ups.
    return outcome.done.wait_for(lock, timeout, [&] { return outcome.finished; });
}

} // namespace

KeychainJob::KeychainJob(Kind kind, QString service, QString account, QString password)
    : m_kind(kind), m_service(std::move(service)), m_account(std::move(account)), m_password(std::move(password))
{
}

Error KeychainJob::run(std::chrono::milliseconds timeout)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return keychainError(Keychain::Unavailable, QStringLiteral("No application object"));

    auto outcome = std::make_shared<Outcome>();
    bool finished = false;
    if (QThread::currentThread() == application->thread()) {
        startJob(m_kind, m_service, m_account, m_password, outcome);
        finished = waitOnMainThread(*outcome, timeout);
    } else {
        // Everything is copied into the call because this object may be gone when the main thread
        // gets to it. A timeout does not withdraw the queued start.
        QMetaObject::invokeMethod(
            application,
            [kind = m_kind, service = m_service, account = m_account, password = m_password, outcome] {
                startJob(kind, service, account, password, outcome);
            },
            Qt::QueuedConnection);
        finished = waitOnOtherThread(*outcome, timeout);
    }
    if (!finished)
        return keychainError(Keychain::TimedOut, QStringLiteral("The secret store did not answer in time"));

    std::lock_guard lock(outcome->mutex);
    // Only a read brings a password back; copying after a write would wipe the one given to the
    // constructor.
    if (m_kind == Kind::Read)
        m_password = outcome->password;
    return toError(outcome->error, outcome->errorString);
}

} // namespace platform
