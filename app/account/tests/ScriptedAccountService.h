#pragma once

#include "core/testsupport/QVScriptedTransport.h"

#include <QHash>
#include <QMutex>
#include <QVariantMap>

#include <functional>
#include <memory>

// A scripted service for the account calls: each path answers with its
// script (by default what a healthy service answers), and every request is
// kept with its JSON or form parameters for the assertions.
class ScriptedAccountService {
public:
    using Script = std::function<QVScriptedReply(const QVURLRequest& request)>;

    struct Seen {
        QString path;
        QString method;
        QUrl url;
        QByteArray contentType;
        QByteArray userAgent;
        QVariantMap parameters; // JSON object or form fields
    };

    ScriptedAccountService();

    std::shared_ptr<QVScriptedTransport> transport() const { return m_transport; }
    void answer(const QString& path, Script script);
    void answer(const QString& path, quint64 status, const QVariantMap& object);
    // Tasks the task list hands out once, in order.
    void queueTask(const QString& name, const std::optional<QString>& arguments = std::nullopt);

    QList<Seen> requests(const QString& path = QString()) const;
    int count(const QString& path) const { return int(requests(path).size()); }

    static QVariantMap parametersOf(const QVURLRequest& request);

private:
    QVScriptedReply reply(const QVURLRequest& request);

    std::shared_ptr<QVScriptedTransport> m_transport;
    mutable QMutex m_mutex;
    QHash<QString, Script> m_scripts;
    QVariantList m_tasks;
    QList<Seen> m_seen;
};
