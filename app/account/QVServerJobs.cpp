/*
 * Builds and sends the job submissions and task reports, blocking the caller until each exchange
 * ends. A submission reduces the service's answer to a bool, whereas a report is sent and its
 * answer dropped. The fix-version-zero procedure chains three steps: it fetches a list from the
 * backup service, turns it into property list text and hands that to the job submission. A failure
 * in either of the first two steps ends it before a request is made.
 */
#include "app/account/QVServerJobs.h"

#include "app/account/QVAccountApiManagers.h"
#include "app/account/AccountRequests.h"
#include "app/account/QVRemoteTaskServices.h"
#include "app/coordinator/QVNeoAppDelegate.h"

#include "core/util/SettingsValues.h"
#include "platform/log/Log.h"
#include "platform/values/PropertyList.h"

#include <QJsonDocument>

using namespace settingsvalues;

namespace {

constexpr quint64 kStatusServiceUnavailable = 503;
constexpr quint64 kStatusAccountMaintenance = 490;
const QString kSuccess = QStringLiteral("success");
const QString kFileKey = QStringLiteral("file");

bool answeredSuccess(const QVariant& answer)
{
    // toMap() on something that is not a map yields an empty map, so the body can be looked up
    // before the type checks below.
    const QVariant body = answer.toMap().value(QStringLiteral("body"));
    return isMap(answer) && isMap(body) && body.toMap().value(QStringLiteral("status")) == kSuccess;
}

} // namespace

// The two references and the pointer are borrowed and must outlive this object. The services
// pointer may be null; fixVersionZero then stops at its first check.
QVServerJobs::QVServerJobs(QVNeoAppDelegate& machine, QVAccountApiManagers& managers, QVRemoteTaskServices* services)
    : m_machine(machine), m_managers(managers), m_services(services)
{
}

bool QVServerJobs::submitServerJob(const std::optional<QString>& jobName, const std::optional<QVariantMap>& arguments,
                                   const std::optional<QString>& service)
{
    QV_LOG("Submitting job... ");
    const std::shared_ptr<QVNetworkJSONRequestManager> manager = m_managers.apiJsonManager();
    if (!manager)
        return false;
    // Credentials, job name and service are filled in only when an argument map is present, so a
    // job without arguments of its own needs an empty map here, not nullopt.
    std::optional<QVariantMap> body = arguments;
    if (body) {
        // Inserting a map replaces equal keys, so the credentials win over an argument of the same
        // name.
        body->insert(m_managers.credentialParameters());
        // Both names are removed first so that the parameters alone decide them: with no jobName,
        // a "job_name" left in the arguments is not sent.
        body->remove(QStringLiteral("job_name"));
        body->remove(QStringLiteral("service"));
        if (jobName)
            body->insert(QStringLiteral("job_name"), *jobName);
        if (service)
            body->insert(QStringLiteral("service"), *service);
    }
    const QVNetworkResponsePtr response =
        manager->synchronousRequest(accountJsonPost(*manager, kSubmitJobPath, kSubmitJobTimeout, body));
    if (!response)
        return false;
    // Success is read from the body's "status", not from the HTTP status code, which from here on
    // only selects the log line.
    if (answeredSuccess(response->responseObject()))
        return true;
    const quint64 status = response->statusCode();
    if (status == kStatusServiceUnavailable || status == kStatusAccountMaintenance)
        QV_LOG("Service is in maintenance");
    else if (response->responseObject().toMap().contains(QStringLiteral("body")))
        QV_LOG("result error (%llu) : %s", status,
               QJsonDocument::fromVariant(response->responseObject().toMap().value(QStringLiteral("body")))
                   .toJson(QJsonDocument::Compact).constData());
    return false;
}

std::optional<QVariantMap> QVServerJobs::taskResultBody(const std::optional<QString>& taskName, bool result,
                                                        const std::optional<QString>& clientOutput) const
{
    QVariantMap body = m_managers.credentialParameters();
    // A missing key reads as an empty text, so an absent name or identifier is refused just like
    // an empty one.
    if (body.value(QVAccountApiManagers::kUsernameKey).toString().isEmpty()
        || body.value(QVAccountApiManagers::kUuidKey).toString().isEmpty())
        return std::nullopt;
    // A missing password goes as null, as the service expects.
    if (body.contains(QVAccountApiManagers::kPasswordKey) && !m_managers.keychainPassword())
        body.insert(QVAccountApiManagers::kPasswordKey, QVariant::fromValue(nullptr));
    // A version that is not known is reported as 0, so both keys are present in the body.
    body.insert(QStringLiteral("old_qv_build_version"), m_machine.plistVersion().value_or(0));
    body.insert(QStringLiteral("new_qv_build_version"), m_machine.currentVersion().value_or(0));
    // An absent task name, like an absent client output below, leaves its key out of the body
    // instead of sending null.
    if (taskName)
        body.insert(QStringLiteral("task_name"), *taskName);
    body.insert(QStringLiteral("result"), result);
    if (clientOutput)
        body.insert(QStringLiteral("client_output"), *clientOutput);
    return body;
}

void QVServerJobs::sendTaskResult(const std::optional<QString>& taskName, bool result,
                                  const std::optional<QString>& clientOutput)
{
    const std::shared_ptr<QVNetworkJSONRequestManager> manager = m_managers.apiJsonManager();
    if (!manager)
        return;
    manager->synchronousRequest(
        accountJsonPost(*manager, kTaskResultPath, kTaskResultTimeout, taskResultBody(taskName, result, clientOutput)));
}

bool QVServerJobs::fixVersionZero()
{
    QV_LOG("Manage task fix version 0 for qbackupd");
    // No services object and a service that gives no list end the same way. An empty list still
    // counts as a list and goes on to the next step.
    const std::optional<QVariantList> list = m_services ? m_services->startFixVersionZeroProcedure() : std::nullopt;
    if (!list) {
        QV_LOG("ERROR: I can't submit task %s", qPrintable(KJobFixVersionsZero));
        return false;
    }
    platform::Error error;
    // The XML form is text and fits in a string argument; the bytes of a binary property list
    // would not survive fromUtf8 below.
    const QByteArray text = platform::PropertyList::toData(*list, platform::PropertyList::Format::Xml, &error);
    if (error) {
        QV_LOG("ERROR: I can't submit task %s", qPrintable(KJobFixVersionsZero));
        return false;
    }
    QV_LOG("Submitting job to api for fix version zero...");
    return submitServerJob(KJobFixVersionsZero, QVariantMap{{kFileKey, QString::fromUtf8(text)}}, kBackupServiceName);
}
