#pragma once

#include "app/preferences/QVScheduleSettings.h"

#include <QString>

#include <functional>

// What the other programs are told after the scheduler pane saved: the
// backup scheduler always re-reads the file; the cloud status panel hears
// when the cloud schedule was turned off.
class QVScheduleNotices {
public:
    // Posts one notification (name, object) to every process of the user.
    using Post = std::function<void(const QString& name, const QString& object)>;

    explicit QVScheduleNotices(Post post);
    // The poster of the session's distributed notifications.
    static Post busPost();

    void announce(const QVScheduleSettings::SaveResult& saved) const;

private:
    Post m_post;
};
