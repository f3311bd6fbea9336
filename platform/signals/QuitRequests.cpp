/*
 * Turns SIGINT, SIGTERM and logind's shutdown notice into quitRequested. The handler writes the
 * signal number as one byte to a pipe; a notifier on the read end wakes the event loop, where
 * readSignal turns each byte into a reason. Handler and object share the write end through a
 * file-level variable, so a second instance would take it over from the first.
 */
#include "platform/signals/QuitRequests.h"

#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace platform {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

constexpr int kQuitSignals[] = {SIGINT, SIGTERM};

// The write end of the running instance's pipe; read in signal context.
volatile sig_atomic_t s_writeFd = -1;
struct sigaction s_previous[std::size(kQuitSignals)];

extern "C" void onQuitSignal(int signal)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const char number = char(signal);
    // A full pipe already holds a request to quit: nothing is lost by dropping this one.
    if (s_writeFd >= 0 && ::write(s_writeFd, &number, 1) < 0) {
    }
    errno = savedErrno;
}

} // namespace

QuitRequests::QuitRequests(QObject* parent) : QObject(parent)
{
    int fds[2];
    // Non-blocking for both ends: the handler cannot hang on a full pipe, and readSignal's loop
    // ends once the pipe is empty.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
        // Set before the handlers are installed, so the first signal already finds the pipe.
        s_writeFd = m_writeFd;
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
            sigaction(kQuitSignals[i], &action, &s_previous[i]);
        m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &QuitRequests::readSignal);
    } else {
        QV_LOG("quit signals cannot be caught; they keep their default action");
    }
    QDBusConnection::systemBus().connect(kLogindService, kLogindPath, kLogindManager,
                                         QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
}

QuitRequests::~QuitRequests()
{
    if (m_readFd < 0)
        return;
    // Comes before the closes, so that no handler writes to a descriptor that is closed or already
    // reused.
    restoreActions();
    delete m_notifier;
    ::close(m_readFd);
    ::close(m_writeFd);
}

void QuitRequests::restoreActions()
{
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
        sigaction(kQuitSignals[i], &s_previous[i], nullptr);
    s_writeFd = -1;
}

void QuitRequests::readSignal()
{
    char number = 0;
    // One wake-up may stand for several bytes, and each becomes its own request.
    while (::read(m_readFd, &number, 1) == 1) {
        platform::log::writePlain(QStringLiteral("Received quit signal."));
        emit quitRequested(number == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    }
}

void QuitRequests::prepareForShutdown(bool starting)
{
    if (starting)
        emit quitRequested(QStringLiteral("shutdown"));
}

} // namespace platform

