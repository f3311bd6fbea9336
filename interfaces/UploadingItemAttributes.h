#pragma once

#include "platform/error/Error.h"

#include <QString>

#include <optional>

// The tags of an item waiting in the uploading folder: the file-space folder
// it goes into and the local path it came from. They are written when a local
// item is brought into the file space (by the service, or by the main
// application) and read when the uploading folder is uploaded. An item the
// service brought in by a move carries a third tag, so that its original
// still goes once the item is uploaded when the service was restarted in
// between; items without it never remove anything but themselves.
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
    static inline const QString kMoveAttribute = QStringLiteral("com.veltranic.quarnspace_removeOriginal");

    enum class Origin { Copied, Moved };
    struct Tags {
        QString destinationPath;
        // Empty when the item does not say where it came from.
        QString originalPath;
        // Moved: the original goes once the item is uploaded.
        Origin origin = Origin::Copied;
    };

    // Sets the tags, each path as its UTF-8 bytes.
    static platform::Error write(const QString& itemPath, const QString& destinationPath, const QString& originalPath,
                                 Origin origin = Origin::Copied);
    // The item's tags; nothing, with the reason logged, when it has no usable destination.
    static std::optional<Tags> read(const QString& itemPath);
    // Where the item itself goes: its name in the destination folder.
    static QString remotePathOf(const Tags& tags, const QString& itemName);
};
