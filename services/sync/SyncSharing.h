#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSyncConfig;

// Sharing an item of the file space by link or by mail. The request is JSON
// over verified TLS with the account's credentials in its body, never in the
// address, and nothing of it but the API path reaches the log. The user hears
// how it went from a desktop notification.
//
// Called on the main thread; the exchange runs on a worker thread, so the
// bus goes on serving, and the answer comes back on the main thread, unless
// this object has gone meanwhile.
class SyncSharing {
public:
    // Tells the user how a share request went (title, informative text).
    using Notify = std::function<void(const QString& title, const QString& text)>;

    static constexpr double kShareRequestTimeoutSeconds = 1800.0;

    SyncSharing(QSyncConfig& config, Notify notify);

    // No link (an empty text) when the request fails; the user hears of every failure the server answered.
    void linkForSharingFile(const QString& path, bool isDirectory, std::function<void(const QString&)> reply);
    void sendSharingFileByEmail(const QString& path, bool isDirectory, const QStringList& emails,
                                std::function<void(const bool&)> reply);

private:
    // POSTs the parameters as JSON to the file-space API, the account's
    // credentials in the body; `done` gets the decoded answer (nothing when no
    // answer came).
    void sendAPIRequest(const QString& path, const QVariantMap& parameters,
                        std::function<void(const std::optional<QVariant>&)> done);
    void notify(const QString& title, const QString& text);

    QSyncConfig& m_config;
    const Notify m_notify;
    // Held by this object alone; answers hold it weakly to know whether it still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
