#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// Runs a program with an argument list (never through a shell) and waits for
// it, at most the limit. The exit status; -1 when it could not be started,
// did not end in time (it is then killed) or crashed. Its standard output goes
// to *output when given; its errors pass through to ours.
namespace programrunner {

// An administrator prompt and a package removal take a while; the wait is bounded all the same.
constexpr std::chrono::minutes kDefaultLimit{15};

int run(const QString& program, const QStringList& arguments, QByteArray* output,
        std::chrono::milliseconds limit = kDefaultLimit);

} // namespace programrunner
