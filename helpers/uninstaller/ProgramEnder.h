#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

// Ends the running programs of one installation that belong to this user:
// every process whose executable is one of the installation's programs (its
// bin folder's "quarndrive-" programs and everything in its libexec folder)
// is sent SIGTERM, which our programs answer by quitting cleanly. Processes of
// other users, other installations and this process itself are left alone;
// nothing is killed.
class ProgramEnder {
public:
    static constexpr std::chrono::milliseconds kEndWait{10000};
    static constexpr std::chrono::milliseconds kPollInterval{50};

    ProgramEnder(QString binFolder, QString libexecFolder, QString procFolder = QStringLiteral("/proc"));

    // Whether an executable path is one of the installation's programs.
    bool isOurProgram(const QString& executable) const;
    // Asks each running program to end and waits for them (at most kEndWait);
    // the programs still running afterwards.
    QStringList endAll() const;

private:
    struct Running {
        qint64 pid;
        QString executable;
    };
    QList<Running> runningPrograms() const;

    QString m_bin;
    QString m_libexec;
    QString m_proc;
};
