#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace qvclone::app {

// One clone application per user: the first start owns its name on the
// session bus and answers the desktop's activation interface; a later start
// asks it to show its window and ends. Nothing is ever killed. Without a
// session bus the application runs as asked.
class CloneAppInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static inline const QString kBusName = QStringLiteral("com.veltranic.QuarnDriveClone");
    static inline const QString kObjectPath = QStringLiteral("/com/veltranic/QuarnDriveClone");
    static constexpr int kShowLimitMs = 5000;

    enum class Start { First, Second, WithoutBus };

    using QObject::QObject;

    Start begin();
    // From a second start: asks the first to show itself; true when it answered.
    static bool showFirst();

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

signals:
    void showRequested();
};

} // namespace qvclone::app
