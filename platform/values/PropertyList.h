#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sys/types.h>

namespace platform {

// Property lists, the file format of the settings, schedules and job files, in
// their XML and binary forms, read and written with libplist.
//
// Values map onto our value model as follows (writing accepts the same):
//   dictionary <-> QVariantMap (QVariantHash is also written as one)
//   array      <-> QVariantList (QStringList is also written as one)
//   string     <-> QString (UTF-8 in the file; a NUL inside is refused, and
//                  in the XML form, as in keys, any character XML 1.0
//                  cannot hold: other control characters, U+FFFE, U+FFFF
//                  and half a surrogate pair)
//   boolean    <-> bool
//   integer    <-> qlonglong; values above INT64_MAX read as qulonglong.
//                  Any integer type is written; unsigned ones above INT64_MAX
//                  take the format's 16-byte unsigned form.
//   real       <-> double (float is written as one)
//   date       <-> QDateTime in UTC, to the millisecond in the binary form and
//                  to the whole second in the XML form (its text carries no
//                  fraction; the time is cut to the start of its second).
//                  Dates of the years 1000 to 9999 are held exactly; one
//                  outside is refused when writing and an error when read,
//                  as is an XML date that is not a whole second in UTC.
//   data       <-> QByteArray
//   uid        ->  QVariantMap {"CF$UID": integer}, as the XML form writes it
// Anything else (an invalid QVariant, a QUrl, ...) is refused with an error
// naming the path of keys to it; nothing is dropped silently.
//
// Reading never crashes on bad input: an empty, truncated or corrupt buffer is
// an error value. All functions are safe to call from any thread.
class PropertyList {
public:
    enum class Format { Xml, Binary };

    static inline const QString kErrorDomain = QStringLiteral("platform.PropertyList");
    enum ErrorCode {
        kErrorMalformed = 1,   // not a property list, or a damaged one
        kErrorUnsupported = 2, // a value that the format cannot hold
        kErrorTooLarge = 3,    // beyond the 4 GiB the library handles
    };

    // Settings files hold account details: only their owner may read them.
    static constexpr mode_t kDefaultFileMode = 0600;

    // Either form, recognised by its first bytes.
    static QVariant fromData(const QByteArray& bytes, Error* error = nullptr);
    // Empty with `error` set on failure.
    static QByteArray toData(const QVariant& value, Format format, Error* error = nullptr);

    // A missing file is an error of kFileErrorDomain with kFileErrorNotFound
    // (platform/values/FileIO.h), so callers can tell it from damage.
    static QVariant readFile(const QString& path, Error* error = nullptr);
    // Replaces the file atomically (writeFileAtomically) with the given mode.
    static bool writeFile(const QString& path, const QVariant& value, Format format,
                          mode_t mode = kDefaultFileMode, Error* error = nullptr);
};

} // namespace platform
