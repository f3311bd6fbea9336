#pragma once

#include <QString>

#include <stdexcept>

// Why the reachability monitor could not be created or started; the one
// error of the application that is thrown.
class ReachabilityError : public std::runtime_error {
public:
    enum class Kind {
        failedToCreateWithAddress,
        failedToCreateWithHostname,
        unableToSetCallback,
        unableToSetDispatchQueue,
        unableToGetFlags,
    };

    ReachabilityError(Kind kind, qint32 code, const QString& subject = QString())
        : std::runtime_error("reachability: " + std::to_string(int(kind)) + " code " + std::to_string(code)),
          m_kind(kind), m_code(code), m_subject(subject)
    {
    }

    Kind kind() const { return m_kind; }
    qint32 code() const { return m_code; }
    // The host name or address the monitor was made for, when that failed.
    QString subject() const { return m_subject; }

private:
    Kind m_kind;
    qint32 m_code;
    QString m_subject;
};
