/*
 * Runs the copy helper as a child process and connects its pipes to two callbacks. Commands go in
 * through send as encoded lines; output comes back through readOutput to onOutput_, and onEnd_
 * follows once the process has finished. The destructor ends a helper that is still running.
 */
#include "clone/service/HelperProcess.h"

#include "clone/helper/HelperProtocol.h"

#include <cstdio>

namespace qvclone::service {

namespace {

// How long a helper that has been told to end may take before it is killed.
constexpr int kEndLimitMs = 10000;

} // namespace

HelperProcess::HelperProcess(QString executable, OutputHandler onOutput, EndHandler onEnd, QObject* parent)
    : QObject(parent)
    , executable_(std::move(executable))
    , onOutput_(std::move(onOutput))
    , onEnd_(std::move(onEnd))
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &HelperProcess::readOutput);
    // Bytes may still be buffered when the process ends, so they are drained first: onOutput_ sees
    // the last output before onEnd_ runs.
    connect(&process_, &QProcess::finished, this, [this]() {
        readOutput();
        onEnd_();
    });
}

HelperProcess::~HelperProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Waiting below can emit signals, and without this the callbacks would run while this object
    // is being destroyed.
    disconnect(&process_, nullptr, this, nullptr);
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kEndLimitMs)) {
        process_.kill();
        process_.waitForFinished(kEndLimitMs);
    }
}

bool HelperProcess::start()
{
    process_.start(executable_, {});
    if (!process_.waitForStarted()) {
        std::fprintf(stderr, "The copy helper %s cannot be started: %s\n", qPrintable(executable_),
            qPrintable(process_.errorString()));
        return false;
    }
    return true;
}

bool HelperProcess::send(std::string_view verb, const std::vector<std::string>& arguments)
{
    if (process_.state() != QProcess::Running)
        return false;
    const std::string line = helper::encodeCommand(verb, arguments);
    std::fprintf(stderr, "helper command = %s", line.c_str());
    // QProcess buffers the write, so true means the whole line was queued, not that the helper has
    // read it.
    return process_.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
}

void HelperProcess::closeInput()
{
    process_.closeWriteChannel();
}

void HelperProcess::readOutput()
{
    const QByteArray bytes = process_.readAllStandardOutput();
    if (!bytes.isEmpty())
        onOutput_(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace qvclone::service
