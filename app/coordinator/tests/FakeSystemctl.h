#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in `systemctl` first on PATH for the lifetime of the object: it
// records each call's arguments and keeps which units are active as files,
// so tests see what the installer asked of the service manager. Without a
// manager (setManagerRunning(false)) every call fails, as systemctl does
// where no user manager runs.
class FakeSystemctl {
public:
    FakeSystemctl();
    ~FakeSystemctl();
    FakeSystemctl(const FakeSystemctl&) = delete;
    FakeSystemctl& operator=(const FakeSystemctl&) = delete;

    void setManagerRunning(bool running);
    void setActive(const QString& unit, bool active);
    bool isActive(const QString& unit) const;
    // Each call's arguments joined by blanks, in order.
    QStringList calls() const;
    void clearCalls();
    // Calls other than the manager probe and is-active.
    QStringList changes() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};
