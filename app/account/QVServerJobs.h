#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class QVAccountApiManagers;
class QVNeoAppDelegate;
class QVRemoteTaskServices;

// The two requests of the server's task traffic: submitting a job and
// reporting a task's outcome, both synchronous on the calling thread, and the
// one procedure that submits a job (fix version zero).
//
// Both carry the credential parameters (token, else this user's keychain
// password), so a job no longer goes out without credentials once the
// in-memory password is gone. The fix-version-zero list travels as property
// list text made in memory; no file is written.
class QVServerJobs {
public:
    static inline const QString kSubmitJobPath = QStringLiteral("api/2/qss/submit_job");
    static inline const QString kTaskResultPath = QStringLiteral("api/2/qss/task_result");
    static inline const QString KJobFixVersionsZero = QStringLiteral("fix_version_zero");
    static inline const QString kBackupServiceName = QStringLiteral("qbackupd");
    static constexpr double kSubmitJobTimeout = 1800;
    static constexpr double kTaskResultTimeout = 30;

    QVServerJobs(QVNeoAppDelegate& machine, QVAccountApiManagers& managers, QVRemoteTaskServices* services);

    // True when the service answered "success".
    bool submitServerJob(const std::optional<QString>& jobName, const std::optional<QVariantMap>& arguments,
                         const std::optional<QString>& service);
    void sendTaskResult(const std::optional<QString>& taskName, bool result,
                        const std::optional<QString>& clientOutput);
    // The body of a task result; none without a user name and device identifier.
    std::optional<QVariantMap> taskResultBody(const std::optional<QString>& taskName, bool result,
                                              const std::optional<QString>& clientOutput) const;

    // Asks the backup service for its list and submits it as the job
    // "fix_version_zero"; false when there was nothing to send or the service refused it.
    bool fixVersionZero();

private:
    QVNeoAppDelegate& m_machine;
    QVAccountApiManagers& m_managers;
    QVRemoteTaskServices* m_services;
};
