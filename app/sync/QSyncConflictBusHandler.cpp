/*
 * Passes a conflict question to a show function and posts the picked button's index, together with
 * the question's id, as a notification. Both steps are replaceable; the constructor fills in the
 * dialog and the notification centre where none is given.
 */
#include "app/sync/QSyncConflictBusHandler.h"

#include "app/sync/QSyncConflictDialog.h"

#include "interfaces/SyncConflictAnswer.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

QSyncConflictBusHandler::QSyncConflictBusHandler(ShowQuestion show, PostAnswer post)
    : m_show(std::move(show)), m_post(std::move(post))
{
    if (!m_show) {
        m_show = [](const QString& header, const QString& message, const QStringList& buttons,
                    std::function<void(int)> chosen) { QSyncConflictDialog::ask(header, message, buttons, std::move(chosen)); };
    }
    if (!m_post) {
        m_post = [](const QString& name, const QVariantMap& userInfo) {
            // A failed post is logged and nothing more: there is no retry, and askConflict's
            // caller is not told.
            if (const platform::Error error =
                    platform::DistributedNotificationCenter::defaultCenter().postNotification(name, QString(), userInfo))
                QV_LOG("The conflict answer could not be sent: %s", qPrintable(error.description()));
        };
    }
}

void QSyncConflictBusHandler::askConflict(const QString& questionId, const QString& header, const QString& message,
                                          const QStringList& buttons)
{
    // The callback holds copies of the post function and the id, not the handler, so a late answer
    // does not depend on the handler still existing.
    m_show(header, message, buttons, [post = m_post, questionId](int button) {
        post(syncconflictanswer::kNotification,
             {{syncconflictanswer::kQuestionIdKey, questionId}, {syncconflictanswer::kButtonKey, button}});
    });
}
