#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Named values kept with a file by the file system, as the programs use them
// to tag items they stage. The names given here live in the "user." name
// space (the only one an ordinary process may write); callers pass the name
// without that prefix. Links are never followed: a tag belongs to the item
// itself, and Linux keeps no user attributes on links.
//
// A file system without user attributes answers with an error whose code
// isUnsupported() recognises; callers decide what that means for them.
//
// Stateless and thread-safe, except for the test seam at the end.
class ExtendedAttributes {
public:
    static inline const QString kErrorDomain = QStringLiteral("ExtendedAttributes");
    static inline const QString kUserNamespacePrefix = QStringLiteral("user.");

    // The value, or nothing when the item has no such attribute (then *error
    // stays null) or it cannot be read (then *error says why).
    static std::optional<QByteArray> value(const QString& path, const QString& name, Error* error = nullptr);
    static Error setValue(const QString& path, const QString& name, const QByteArray& value);
    // Whether the failure says that the item's file system keeps no user attributes.
    static bool isUnsupported(const Error& error);

    // While one lives, every read and write in this process fails with the
    // given errno, as on a file system without user attributes (which an
    // unprivileged test cannot mount).
    class FailureForTesting {
    public:
        explicit FailureForTesting(int errorNumber);
        ~FailureForTesting();
        FailureForTesting(const FailureForTesting&) = delete;
        FailureForTesting& operator=(const FailureForTesting&) = delete;
    };
};

} // namespace platform
