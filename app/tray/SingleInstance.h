#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// One tray application per user and session bus. The first start owns the
// application's bus name and answers the desktop's standard activation
// interface (org.freedesktop.Application) at the application's object path;
// a second start finds the name taken, asks the owner to show its window and
// ends, so nothing is killed and no second icon appears. A bus that cannot
// be reached leaves the check out: the application then runs as asked.
//
// Lives on the main thread; activated() is emitted there.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static inline const QString kBusName = QStringLiteral("com.veltranic.QuarnDrive-Vask");
    static inline const QString kObjectPath = QStringLiteral("/com/veltranic/QuarnDrive_Vask");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Application");
    // How long a second start waits for the first one's answer.
    static constexpr int kActivateLimitMs = 5000;

    enum class Claim { First, AnotherRuns, NoBus };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name (never queued behind another owner) and offers the interface.
    Claim claim();
    // Asks the owner of the name to show its window; true when it answered.
    static bool activateOther(int limitMs = kActivateLimitMs);

public slots:
    // org.freedesktop.Application
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& name, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    // Another start (or the desktop) asked for the window.
    void activated();

private:
    bool m_registered = false;
};
