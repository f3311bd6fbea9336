#pragma once

#include "platform/error/Error.h"

#include <QString>

#include <chrono>

namespace platform {

// One QtKeychain job (read, write or delete one item) run to its end within a
// time limit, from any thread. QtKeychain's jobs are asynchronous and belong
// to the thread that starts them; they are started here on the main thread,
// whose event loop (run meanwhile when the caller is the main thread) delivers
// their result. A job that outlives its limit finishes on its own and is
// deleted then; its late result is dropped.
class KeychainJob {
public:
    enum class Kind { Read, Write, Delete };

    KeychainJob(Kind kind, QString service, QString account, QString password = QString());

    // The job's error (in Keychain's domain), null on success.
    Error run(std::chrono::milliseconds timeout);
    // What a finished read found.
    QString password() const { return m_password; }

    struct Outcome;

private:
    Kind m_kind;
    QString m_service;
    QString m_account;
    QString m_password;
};

} // namespace platform
