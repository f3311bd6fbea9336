#pragma once

#include <QString>

namespace platform {

// A failure as a value: the programs report errors as results, never by
// throwing across a module boundary. A default-constructed Error means "none".
struct Error {
    QString domain;
    int code = 0;
    QString message;

    Error() = default;
    Error(QString errorDomain, int errorCode, QString text = {});

    bool isNull() const { return domain.isEmpty() && code == 0; }
    explicit operator bool() const { return !isNull(); }
    // "domain code: message", for log lines and user-facing details.
    QString description() const;
    bool operator==(const Error& other) const = default;
};

} // namespace platform
