#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>

// One restore application per user: the first process holds the application's
// name on the session bus; a later start asks that process to raise its
// window and ends. The tray application watches the same name to learn when
// the restore application runs.
class QRSingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veltranic.QuarnDrive_Vask.QuarnRestore")
public:
    static inline const QString kBusName = QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnRestore");
    static inline const QString kObjectPath = QStringLiteral("/QuarnRestore");
    static inline const QString kInterface = QStringLiteral("com.veltranic.QuarnDrive_Vask.QuarnRestore");
    static constexpr std::chrono::milliseconds kActivationTimeout{2000};

    explicit QRSingleInstance(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);
    ~QRSingleInstance() override;

    // True when this process is the one instance from now on (also when there
    // is no bus to ask); false when another holds the name, which has then
    // been asked to raise its window.
    bool claim();

public slots:
    // Called by a later start over the bus.
    Q_SCRIPTABLE void activate();

signals:
    void activationRequested();

private:
    QDBusConnection m_connection;
    bool m_holdsName = false;
};
