/*
 * Turns calls and signals of the clone service on D-Bus into Qt methods and signals. isExecuting
 * blocks for a short limit, startCloneWithOptions sends without waiting, and stopClone waits in
 * the background and reports through stopAnswered. The service's own signals share one slot,
 * onSignal, which sorts them by member name, so the course of a clone is learned there and not
 * from the start call.
 */
#include "clone/app/CloneServiceClient.h"

#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>

namespace qvclone::app {

CloneServiceClient::CloneServiceClient(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
    // QDBusConnection takes the slot as a signature string, and a slot with a QDBusMessage
    // parameter receives the whole message, including the member name that onSignal needs.
    for (const QString& name : {kCloneStartedSignal, kCloneStoppedSignal, kCloneFailedSignal, kCloneProgressSignal,
             kCloneFormatCompleteSignal, kCloneCompletedSignal})
        bus_.connect(kCloneServiceName, kCloneServicePath, kCloneServiceInterface, name, this,
            SLOT(onSignal(QDBusMessage)));
}

QDBusMessage CloneServiceClient::call(const QString& method) const
{
    return QDBusMessage::createMethodCall(kCloneServiceName, kCloneServicePath, kCloneServiceInterface, method);
}

std::optional<bool> CloneServiceClient::isExecuting()
{
    const QDBusMessage reply = bus_.call(call(QStringLiteral("isExecuting")), QDBus::Block,
        static_cast<int>(kQuestionLimit.count()));
    // A reply without arguments counts as no answer too, so callers must keep nullopt apart from
    // false, which means idle.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        QV_WARNING("Unable to fetch shared clone object. Make sure %s is up and running: %s",
            qPrintable(kCloneServiceName), qPrintable(reply.errorMessage()));
        return std::nullopt;
    }
    return reply.arguments().constFirst().toBool();
}

std::optional<bool> CloneServiceClient::isExecutingOrTell(
    const std::function<void(const QString&, const QString&)>& alert)
{
    const std::optional<bool> executing = isExecuting();
    if (!executing)
        alert(tr("The clone service does not answer."),
            tr("Make sure the clone service is installed and running, then try again."));
    return executing;
}

bool CloneServiceClient::startCloneWithOptions(const QVariantMap& options)
{
    QDBusMessage message = call(QStringLiteral("startCloneWithOptions"));
    message << options;
    // True says only that the message was queued for sending; whether the clone began shows later
    // in the signals.
    return bus_.send(message);
}

void CloneServiceClient::stopClone()
{
    // asyncCall counts in milliseconds, so the 2 minutes are converted to 120000 first.
    const int limit = static_cast<int>(std::chrono::milliseconds(kStopLimit).count());
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("stopClone")), limit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher]() {
        const QDBusMessage reply = watcher->reply();
        // The watcher is still emitting its signal here, so it is deleted later from the event
        // loop and not on the spot.
        watcher->deleteLater();
        // A timeout also arrives as an error message, so it yields an error text like a refusal
        // does.
        emit stopAnswered(reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString());
    });
}

void CloneServiceClient::onSignal(const QDBusMessage& message)
{
    QVariantMap info;
    // A signal without arguments leaves info empty and is still passed on.
    if (!message.arguments().isEmpty())
        info = qdbus_cast<QVariantMap>(message.arguments().constFirst());
    const QString name = message.member();
    if (name == kCloneStartedSignal)
        emit cloneStarted(info);
    else if (name == kCloneStoppedSignal)
        emit cloneStopped(info);
    else if (name == kCloneFailedSignal)
        emit cloneFailed(info);
    else if (name == kCloneProgressSignal)
        emit cloneProgress(info);
    else if (name == kCloneFormatCompleteSignal)
        emit cloneFormatCompleted();
    else if (name == kCloneCompletedSignal)
        emit cloneCompleted(info);
}

} // namespace qvclone::app
