#include "platform/signals/QuitRequests.h"

#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void QuitRequests::blockQuitSignals()
{
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitRequests::QuitRequests(QObject* parent) : QObject(parent)
{
    const sigset_t set = quitSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0)
        m_signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_signalFd >= 0) {
        m_notifier = new QSocketNotifier(m_signalFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &QuitRequests::readSignal);
    } else {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        QV_LOG("quit signals cannot be caught; they keep their default action");
    }
    QDBusConnection::systemBus().connect(kLogindService, kLogindPath, kLogindManager,
                                         QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
}

QuitRequests::~QuitRequests()
{
    if (m_signalFd < 0)
        return;
    delete m_notifier;
    ::close(m_signalFd);
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void QuitRequests::readSignal()
{
    signalfd_siginfo info{};
    while (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
        platform::log::writePlain(QStringLiteral("Received quit signal."));
        emit quitRequested(info.ssi_signo == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    }
}

void QuitRequests::prepareForShutdown(bool starting)
{
    if (starting)
        emit quitRequested(QStringLiteral("shutdown"));
}

} // namespace platform

