/*
 * Reads and writes user attributes through the Linux xattr calls that act on a link itself, and
 * turns errno into an Error that names the action, attribute and path. Both directions first look
 * at a process-wide injected errno, which lets a test make them fail before the file system is
 * touched.
 */
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/xattr.h>

namespace platform {

namespace {

// Zero means that no failure is injected. Atomic because reads and writes may run on other threads
// than the test that sets it.
std::atomic<int> g_injectedErrno{0};

QByteArray fullName(const QString& name)
{
    return (ExtendedAttributes::kUserNamespacePrefix + name).toUtf8();
}

Error systemError(int errorNumber, const char* what, const QString& path, const QString& name)
{
    return Error(ExtendedAttributes::kErrorDomain, errorNumber,
                 QStringLiteral("cannot %1 the attribute %2 of %3: %4")
                     .arg(QLatin1String(what), name, path, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

void setError(Error* error, const Error& value)
{
    if (error)
        *error = value;
}

} // namespace

std::optional<QByteArray> ExtendedAttributes::value(const QString& path, const QString& name, Error* error)
{
    setError(error, Error());
    if (const int injected = g_injectedErrno.load()) {
        setError(error, systemError(injected, "read", path, name));
        return std::nullopt;
    }
    const QByteArray file = QFile::encodeName(path);
    const QByteArray attribute = fullName(name);
    // The value may change between the two calls: ask again while it has grown.
    for (;;) {
        // A null buffer of size 0 asks only for the value's length.
        const ssize_t size = ::lgetxattr(file.constData(), attribute.constData(), nullptr, 0);
        if (size < 0)
            break;
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        const ssize_t read = ::lgetxattr(file.constData(), attribute.constData(), buffer.data(), size_t(size));
        if (read >= 0) {
            // The value may have shrunk since its length was asked: with 10 bytes announced and 6
            // read, the last 4 are uninitialized and must go.
            buffer.truncate(qsizetype(read));
            return buffer;
        }
        if (errno != ERANGE)
            break;
    }
    // A missing attribute leaves the error as it was cleared at the start, which is how callers
    // tell it from a failed read.
    if (errno != ENODATA)
        setError(error, systemError(errno, "read", path, name));
    return std::nullopt;
}

Error ExtendedAttributes::setValue(const QString& path, const QString& name, const QByteArray& value)
{
    if (const int injected = g_injectedErrno.load())
        return systemError(injected, "write", path, name);
    // Flags of 0 create the attribute or replace an existing one.
    if (::lsetxattr(QFile::encodeName(path).constData(), fullName(name).constData(), value.constData(),
                    size_t(value.size()), 0) != 0)
        return systemError(errno, "write", path, name);
    return {};
}

bool ExtendedAttributes::isUnsupported(const Error& error)
{
    return error.domain == kErrorDomain && (error.code == ENOTSUP || error.code == EOPNOTSUPP);
}

ExtendedAttributes::FailureForTesting::FailureForTesting(int errorNumber) { g_injectedErrno = errorNumber; }
ExtendedAttributes::FailureForTesting::~FailureForTesting() { g_injectedErrno = 0; }

} // namespace platform
