/*
 * Keeps each open question under a fresh id and hands its answer to the callback given with it. A
 * question goes either to the tray application or to a desktop notification, and both ways end in
 * answered(), which matches the id, turns the button's index into a code and closes the question.
 */
#include "services/sync/SyncConflictAsker.h"

#include "services/sync/qsync_xpc.h"

#include "interfaces/SyncConflictAnswer.h"
#include "interfaces/SyncConflictsClient.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/usernotify/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUuid>

namespace {

bool trayIsRunning()
{
    // Without a session bus there is no interface, and a failed query yields false; both lead to
    // the desktop notification.
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(SyncConflictsProtocol::kBusName)).value();
}

} // namespace

SyncConflictAsker::SyncConflictAsker(platform::UserNotificationCenter& notifications)
    : m_notifications(notifications), m_tray(std::make_unique<SyncConflictsClient>())
{
    // The callback captures this object, so the destructor has to remove the observer.
    m_observer = platform::DistributedNotificationCenter::defaultCenter().addObserver(
        syncconflictanswer::kNotification, QString(), [this](const platform::Notification& n) { answered(n.userInfo); });
}

SyncConflictAsker::~SyncConflictAsker()
{
    platform::DistributedNotificationCenter::defaultCenter().removeObserver(m_observer);
}

void SyncConflictAsker::ask(const QSyncConflictQuestion& question, std::function<void(qint32 code)> answer)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Stored before the question is shown, so that an answer finds it however soon it comes.
    m_open.insert(id, {question.codes, std::move(answer)});
    if (trayIsRunning())
        m_tray->askConflict(id, question.header, question.message, question.buttons);
    else
        showAsNotification(question, id);
}

void SyncConflictAsker::showAsNotification(const QSyncConflictQuestion& question, const QString& id)
{
    platform::UserNotification notification{question.header, question.message, {}};
    for (int button = 0; button < question.buttons.size(); ++button) {
        // The button's index is captured by value and sent in the same form as the tray's answer,
        // so both pass the same checks.
        notification.actions.append({question.buttons[button], [this, id, button] {
            answered({{syncconflictanswer::kQuestionIdKey, id}, {syncconflictanswer::kButtonKey, button}});
        }});
    }
    // Shown for as long as the answer is waited for, and no longer.
    notification.expiry = qsync_xpc::kConflictAnswerTimeout;
    // Without buttons the question cannot be answered here: it stays open for
    // the tray application, should it start before the wait ends.
    notification.actionsUnsupported = [] {
        QV_LOG("The notification server shows no buttons; the conflict question waits for the application");
    };
    m_notifications.deliver(notification);
}

// Only the question's own buttons count; anything else is no answer.
void SyncConflictAsker::answered(const QVariantMap& userInfo)
{
    const auto open = m_open.constFind(userInfo.value(syncconflictanswer::kQuestionIdKey).toString());
    bool isNumber = false;
    const int button = userInfo.value(syncconflictanswer::kButtonKey).toInt(&isNumber);
    if (open == m_open.constEnd() || !isNumber || button < 0 || button >= open->codes.size())
        return;
    // The entry is copied and erased before the callback runs. A second answer to the same id then
    // finds nothing, and the callback may call ask() again without disturbing an iterator in use.
    const OpenQuestion question = *open;
    m_open.erase(open);
    QV_LOG("The conflict question was answered with button %d", button);
    question.answer(question.codes[button]);
}
