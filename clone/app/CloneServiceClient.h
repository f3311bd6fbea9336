#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace qvclone::app {

// The clone application's side of the clone service on the system bus
// (interfaces/com.veltranic.mirrorhost.xml). Questions wait a short time at
// most, so the window never hangs on a service that does not answer; a stop
// may wait for the user to authenticate, so it answers later, by signal.
// The service's six signals come out as Qt signals, only when the service
// itself sent them.
class CloneServiceClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kQuestionLimit{3000};
    // A stop is authorised first: a person may be typing a password.
    static constexpr std::chrono::minutes kStopLimit{2};

    explicit CloneServiceClient(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    // Nothing when the service did not answer in time.
    std::optional<bool> isExecuting();
    // The same, telling the person through `alert` when there is no answer.
    std::optional<bool> isExecutingOrTell(const std::function<void(const QString&, const QString&)>& alert);
    // One-way; false when the request could not be sent.
    bool startCloneWithOptions(const QVariantMap& options);
    void stopClone();

signals:
    void cloneStarted(const QVariantMap& info);
    void cloneStopped(const QVariantMap& info);
    void cloneFailed(const QVariantMap& info);
    void cloneProgress(const QVariantMap& info);
    void cloneFormatCompleted();
    void cloneCompleted(const QVariantMap& info);
    // The answer to stopClone: empty when it ran, else why not.
    void stopAnswered(const QString& error);

private slots:
    void onSignal(const QDBusMessage& message);

private:
    QDBusMessage call(const QString& method) const;

    QDBusConnection bus_;
};

} // namespace qvclone::app
