/*
 * Starts one program, blocks the calling thread until it ends or the limit passes, and folds a
 * failed start, a timeout and a crash into -1.
 */
#include "helpers/uninstaller/ProgramRunner.h"

#include <QProcess>

namespace programrunner {

int run(const QString& program, const QStringList& arguments, QByteArray* output, std::chrono::milliseconds limit)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    if (!process.waitForFinished(int(limit.count()))) {
        process.kill();
        // Collects the killed process before the QProcess object is destroyed.
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace programrunner
