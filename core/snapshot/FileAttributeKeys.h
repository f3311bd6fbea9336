#pragma once

#include <QString>

// The file-attribute vocabulary that snapshot item descriptions, and the services that pass them
// on, share: the keys of an attribute dictionary and the values of its NSFileType.
inline const QString NSFileType = QStringLiteral("NSFileType");
inline const QString NSFileSize = QStringLiteral("NSFileSize");
inline const QString NSFileModificationDate = QStringLiteral("NSFileModificationDate");
inline const QString NSFileCreationDate = QStringLiteral("NSFileCreationDate");

inline const QString NSFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
inline const QString NSFileTypeRegular = QStringLiteral("NSFileTypeRegular");
inline const QString NSFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
// A fifo, socket or device file.
inline const QString NSFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");
