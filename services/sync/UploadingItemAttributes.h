#pragma once

#include "platform/error/Error.h"

#include <QString>

#include <optional>

// The two tags of an item waiting in the uploading folder: the file-space
// folder it goes into and the local path it came from. They are written when
// a local item is brought into the file space (by the service, or by the main
// application) and read when the uploading folder is uploaded.
//
// Tags are file attributes that anyone who may write the item can set, so a
// destination is taken only when it is a plain absolute path; an item without
// a usable destination is left where it is rather than sent somewhere guessed.
// On a file system that keeps no user attributes nothing can be tagged, and
// the caller must not stage there. Stateless; safe on any thread.
class UploadingItemAttributes {
public:
    static inline const QString kDestinationPathAttribute = QStringLiteral("com.veltranic.quarnspace_destinationPath");
    static inline const QString kOriginalPathAttribute = QStringLiteral("com.veltranic.quarnspace_originalPath");

    struct Tags {
        QString destinationPath;
        // Empty when the item does not say where it came from.
        QString originalPath;
    };

    // Sets both tags, each as the path's UTF-8 bytes.
    static platform::Error write(const QString& itemPath, const QString& destinationPath, const QString& originalPath);
    // The item's tags; nothing, with the reason logged, when it has no usable destination.
    static std::optional<Tags> read(const QString& itemPath);
    // Where the item itself goes: its name in the destination folder.
    static QString remotePathOf(const Tags& tags, const QString& itemName);
};
