#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns requests to quit that come from outside the program into one Qt
// signal on the main thread: SIGINT and SIGTERM (their handler only writes to
// a pipe, so no work runs in signal context) and logind's
// PrepareForShutdown(true) on the system bus. SIGABRT and SIGFPE keep their
// default action.
//
// The signals are caught, never blocked: a blocked mask would be inherited by
// every program started from here (the restore application, the file
// manager), which then could not be ended by SIGTERM. A caught signal goes
// back to its default action in a started program. One at a time per process.
class QuitRequests : public QObject {
    Q_OBJECT

public:
    explicit QuitRequests(QObject* parent = nullptr);
    ~QuitRequests() override;

    // False when neither signal could be caught (they keep their default action).
    bool catchesSignals() const { return m_readFd >= 0; }

signals:
    // `reason`: "SIGINT", "SIGTERM" or "shutdown".
    void quitRequested(const QString& reason);

private slots:
    void readSignal();
    void prepareForShutdown(bool starting);

private:
    void restoreActions();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
