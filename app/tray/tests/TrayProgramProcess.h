#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The built tray program, run by a test as a child process.
namespace trayprogram {

inline QString programPath()
{
    return qEnvironmentVariable("QV_BUILD_DIR") + QStringLiteral("/app/quarndrive-vask");
}

// Starts the program under the offscreen platform, its output and errors merged.
inline bool startOffscreen(QProcess& program, int limitMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(programPath(), {});
    return program.waitForStarted(limitMs);
}

// Reads the program's output until it holds `marker`.
inline bool waitForOutput(QProcess& program, QByteArray& output, const QByteArray& marker, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!output.contains(marker) && waited.elapsed() < limitMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    return output.contains(marker);
}

} // namespace trayprogram
