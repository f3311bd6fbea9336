#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns requests to quit that come from outside the program into one Qt
// signal on the main thread: SIGINT and SIGTERM (read from a signalfd, so no
// work runs in signal context) and logind's PrepareForShutdown(true) on the
// system bus. SIGABRT and SIGFPE keep their default action.
//
// Create one, on the main thread, before other threads start (the two signals
// are blocked in the creating thread, and threads created later inherit
// that). Destroying it unblocks them again.
class QuitRequests : public QObject {
    Q_OBJECT

public:
    explicit QuitRequests(QObject* parent = nullptr);

    // Blocks the two signals in the calling thread, so that threads started
    // from it afterwards inherit the block. A program whose application
    // object starts threads of its own (a GUI's display and bus connections)
    // calls this first thing in main(), before creating that object; a
    // signal meant for it could otherwise end the program in one of them.
    static void blockQuitSignals();
    ~QuitRequests() override;

    // False when neither signal could be caught (they keep their default action).
    bool catchesSignals() const { return m_signalFd >= 0; }

signals:
    // `reason`: "SIGINT", "SIGTERM" or "shutdown".
    void quitRequested(const QString& reason);

private slots:
    void readSignal();
    void prepareForShutdown(bool starting);

private:
    int m_signalFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
