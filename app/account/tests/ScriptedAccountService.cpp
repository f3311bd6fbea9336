/*
 * Answers account requests in memory from a table of scripts keyed by path. The constructor hooks
 * the lookup into the transport and fills the table with healthy answers, which a test replaces by
 * setting another one for the same path. One mutex guards the table, the queued tasks and the
 * record of requests. It is released before a script runs, because the task list script locks it
 * again.
 */
#include "app/account/tests/ScriptedAccountService.h"

#include "core/net/QVURLError.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

QVariantMap success(const QVariantMap& members = {})
{
    QVariantMap body = members;
    // Set after the members are copied, so it overwrites a "status" passed in.
    body.insert(QStringLiteral("status"), QStringLiteral("success"));
    return {{QStringLiteral("success"), true}, {QStringLiteral("body"), body}};
}

} // namespace

ScriptedAccountService::ScriptedAccountService() : m_transport(std::make_shared<QVScriptedTransport>())
{
    // The responder keeps a plain pointer to this object, which must therefore outlive any request
    // sent through the transport.
    m_transport->setResponder([this](const QVURLRequest& request, int) { return reply(request); });
    answer(QStringLiteral("api/1/client_account_info"), 200,
           {{QStringLiteral("success"), true}, {QStringLiteral("account_status"), QStringLiteral("active")},
            {QStringLiteral("account_type"), QStringLiteral("pro")},
            {QStringLiteral("authentication_token"), QStringLiteral("token-from-service")},
            {QStringLiteral("afp_share_size"), 10}, {QStringLiteral("subscription_start_date"), 1700000000}});
    answer(QStringLiteral("api/1/used_size_info"), 200,
           success({{QStringLiteral("account_total_size"), 10737418240LL},
                    {QStringLiteral("total_used_size"), 1024}}));
    answer(QStringLiteral("api/2/qss/cloud_status"), 200, success());
    answer(QStringLiteral("api/2/user_device_presence"), 200, success({{QStringLiteral("present"), true}}));
    for (const char* path : {"api/2/qss/register_access_and_update", "api/2/backup_status", "api/2/qss/task_result",
                             "api/2/qss/submit_job"})
        answer(QString::fromLatin1(path), 200, success());
    answer(QStringLiteral("api/2/qss/task_list"), [this](const QVURLRequest&) {
        // Copying and clearing under one lock means that no task is lost or handed out twice.
        QMutexLocker lock(&m_mutex);
        const QVariantList tasks = m_tasks;
        m_tasks.clear();
        return QVScriptedReply::json(200, success({{QStringLiteral("tasks"), tasks}}));
    });
}

void ScriptedAccountService::answer(const QString& path, Script script)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.insert(path, std::move(script));
}

void ScriptedAccountService::answer(const QString& path, quint64 status, const QVariantMap& object)
{
    answer(path, [status, object](const QVURLRequest&) { return QVScriptedReply::json(status, object); });
}

void ScriptedAccountService::queueTask(const QString& name, const std::optional<QString>& arguments)
{
    QVariantMap task{{QStringLiteral("task_name"), name}};
    if (arguments)
        task.insert(QStringLiteral("task_args"), *arguments);
    QMutexLocker lock(&m_mutex);
    m_tasks << task;
}

QVariantMap ScriptedAccountService::parametersOf(const QVURLRequest& request)
{
    if (request.header("Content-Type").contains("json"))
        return QJsonDocument::fromJson(request.body).toVariant().toMap();
    QVariantMap parameters;
    const QUrlQuery form(QString::fromUtf8(request.body));
    // A repeated form field keeps its last value, since each insert replaces the one before.
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded))
        parameters.insert(key, value);
    return parameters;
}

QList<ScriptedAccountService::Seen> ScriptedAccountService::requests(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    QList<Seen> seen;
    for (const Seen& request : m_seen) {
        // An empty path selects every request.
        if (path.isEmpty() || request.path == path)
            seen << request;
    }
    return seen;
}

QVScriptedReply ScriptedAccountService::reply(const QVURLRequest& request)
{
    // Drops the leading slash: "/api/1/x" becomes "api/1/x", the form used as key.
    const QString path = request.url.path().mid(1);
    Script script;
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the script is looked up, so requests to unknown paths are kept too.
        m_seen << Seen{path, QString::fromLatin1(request.method), request.url, request.header("Content-Type"),
                       request.header("User-Agent"), parametersOf(request)};
        script = m_scripts.value(path);
    }
    // A path without a script fails like a broken connection, not with an HTTP status.
    return script ? script(request) : QVScriptedReply::failure(kQVURLErrorUnknown);
}
