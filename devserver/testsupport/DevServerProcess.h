#pragma once

#include "devserver/testsupport/HttpClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace devserver::testing {

// A running devserver for integration tests: the built program started on
// 127.0.0.1 with a free port, a temporary data folder, its own test CA and the
// test hooks, with one account made for the test. Stopped by the destructor.
//
//     DevServerProcess server;
//     ASSERT_TRUE(server.start());
//     qputenv("QV_EXTRA_CA_FILE", server.caFile().toUtf8());
//     client.setAPIURL(server.baseUrl()); // user server.userName(), server.password()
class DevServerProcess {
public:
    struct Options {
        QString userName = QStringLiteral("tester");
        QString password;                 // empty: a random one
        qint64 quota = -1;                // bytes; -1: the server's default
        int nextRequestDelaySeconds = -1; // -1: the server's default
        QString mailKey;                  // the report-mail access key; empty: a random one
    };

    DevServerProcess();
    explicit DevServerProcess(Options options);
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    // Makes the data folder and the account on the first call, then starts
    // the server and waits for it to listen. False (with a reason) on failure.
    bool start(QString* error = nullptr);
    void stop();
    // Stops and starts again on the same data folder, CA and port.
    bool restart(QString* error = nullptr);
    bool isRunning() const;
    // The server process's id while it runs, else 0.
    qint64 processId() const;

    QUrl baseUrl() const;                 // "https://127.0.0.1:<port>/"
    QString caFile() const;               // PEM file of the test CA
    QString userName() const { return m_options.userName; }
    QString password() const { return m_options.password; }
    // The access key that "api/1.0/messages/send" accepts.
    QString mailKey() const { return m_options.mailKey; }
    QString dataFolder() const;
    QString binary() const;

    // Another account on the same server.
    bool addAccount(const QString& userName, const QString& password, qint64 quota = -1);

    // Test hooks: see devserver/README.md. A `path` is a service path such as
    // "api/2/qss/upload_chunk", or "*" for all of them. admin() sets a rule
    // with the settings these leave out ("skip").
    // With a `filepath`, only calls on that item (by their "filepath" parameter) fail.
    bool setFault(const QString& path, int status, const QJsonValue& body = {}, int count = 1,
        const QString& filepath = {});
    bool setMaintenance(bool enabled, int status = 503, bool accountOnly = false);
    bool setDelay(const QString& path, int milliseconds, int count = 1);
    bool setDrop(const QString& path, qint64 afterBytes = 0, int count = 1, bool apply = false);
    // Holds the calls unanswered until resetHooks(), which cuts their connections.
    bool setHang(const QString& path, int count = 1);
    bool resetHooks();
    // Account controls: "active", "quota" (bytes), "used" (bytes reported by
    // used_size_info; -1: the real figure again).
    bool setAccountState(const QString& userName, const QJsonObject& changes);
    // Queues a task for a device of an account; task_list hands it out once.
    bool queueTask(const QString& userName, const QString& device, const QString& taskName,
        const QString& taskArgs = {});
    // What the server recorded, oldest first: "backup_status", "task_result",
    // "registration", "share_mail", "report_mail" or "server_job"; each entry
    // {"username", "uuid", "body", "created"}.
    QJsonArray records(const QString& kind) const;
    // A hook call of any kind: POST with the settings as its body, GET with them as its query.
    HttpResponse admin(const QString& name, const QJsonObject& settings = {}, bool post = true) const;

    // A curl client that trusts the test CA and talks to this server.
    HttpClient client() const;

private:
    bool runAddAccount(const QString& userName, const QString& password, qint64 quota, QString* error);
    bool waitUntilListening(QString* error);

    Options m_options;
    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_process;
    bool m_accountMade = false;
    int m_port = 0;
};

} // namespace devserver::testing
