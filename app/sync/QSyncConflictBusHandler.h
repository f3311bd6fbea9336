#pragma once

#include "interfaces/SyncConflictsProtocol.h"

#include <functional>

// The tray application's side of the sync service's conflict questions: it
// shows each question (QSyncConflictDialog unless a test gives another way)
// and sends the user's pick back as the distributed notification the
// service waits for. Served on the bus by SyncConflictsBusAdaptor; calls
// arrive on the main thread.
class QSyncConflictBusHandler : public SyncConflictsProtocol {
public:
    using ShowQuestion = std::function<void(const QString& header, const QString& message, const QStringList& buttons,
                                            std::function<void(int button)> chosen)>;
    using PostAnswer = std::function<void(const QString& name, const QVariantMap& userInfo)>;

    // Defaults: the dialog, and the process's distributed notification centre.
    explicit QSyncConflictBusHandler(ShowQuestion show = {}, PostAnswer post = {});

    void askConflict(const QString& questionId, const QString& header, const QString& message,
                     const QStringList& buttons) override;

private:
    ShowQuestion m_show;
    PostAnswer m_post;
};
