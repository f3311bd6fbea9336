/*
 * Stores an item's upload destination and origin in extended attributes of the item itself, so
 * they need no separate record. write() sets them, read() validates them again and returns Tags,
 * and remotePathOf() joins those with the item's name into the final path.
 */
#include "interfaces/UploadingItemAttributes.h"

#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QStringDecoder>

using platform::ExtendedAttributes;

namespace {

const QByteArray kMovedValue = QByteArrayLiteral("1");

// The text of UTF-8 bytes; nothing when they are not UTF-8.
std::optional<QString> decodedUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call, so bytes ending in a lone 0xC3 are rejected. Decoding runs when the result is
    // converted to QString, so hasError() must come after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The attribute's text; nothing when it is missing, unreadable or not UTF-8 (logged unless missing).
std::optional<QString> attributeText(const QString& itemPath, const QString& name)
{
    platform::Error error;
    const std::optional<QByteArray> bytes = ExtendedAttributes::value(itemPath, name, &error);
    if (error) {
        if (ExtendedAttributes::isUnsupported(error))
            QV_LOG("The file system of %s keeps no user attributes", qPrintable(itemPath));
        else
            QV_LOG("%s", qPrintable(error.description()));
    }
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text = decodedUtf8(*bytes);
    if (!text)
        QV_LOG("The attribute %s of %s is not UTF-8 text", qPrintable(name), qPrintable(itemPath));
    return text;
}

} // namespace

// Stops at the first failure and leaves tags already set in place. The move mark comes last, so it
// is not set unless both paths were stored.
platform::Error UploadingItemAttributes::write(const QString& itemPath, const QString& destinationPath,
                                               const QString& originalPath, Origin origin)
{
    if (platform::Error error = ExtendedAttributes::setValue(itemPath, kDestinationPathAttribute, destinationPath.toUtf8()))
        return error;
    if (platform::Error error = ExtendedAttributes::setValue(itemPath, kOriginalPathAttribute, originalPath.toUtf8()))
        return error;
    if (origin == Origin::Copied)
        return {};
    return ExtendedAttributes::setValue(itemPath, kMoveAttribute, kMovedValue);
}

std::optional<UploadingItemAttributes::Tags> UploadingItemAttributes::read(const QString& itemPath)
{
    const std::optional<QString> destination = attributeText(itemPath, kDestinationPathAttribute);
    if (!destination) {
        QV_LOG("%s says nowhere where it goes; it stays in the uploading folder", qPrintable(itemPath));
        return std::nullopt;
    }
    if (!platform::paths::isPlainAbsolutePath(*destination)) {
        QV_LOG("%s names an unsafe destination; it stays in the uploading folder", qPrintable(itemPath));
        return std::nullopt;
    }
    // An unreadable original path does not reject the item: it becomes empty, and the origin then
    // stays Copied.
    Tags tags{*destination, attributeText(itemPath, kOriginalPathAttribute).value_or(QString())};
    // Only an item that says both where it came from and that it was moved gives its original up.
    if (!tags.originalPath.isEmpty() && ExtendedAttributes::value(itemPath, kMoveAttribute) == kMovedValue)
        tags.origin = Origin::Moved;
    return tags;
}

QString UploadingItemAttributes::remotePathOf(const Tags& tags, const QString& itemName)
{
    const QString& folder = tags.destinationPath;
    // Avoids a doubled slash: "/" and "a.txt" give "/a.txt", "/docs" and "a.txt" give
    // "/docs/a.txt".
    return folder.endsWith(u'/') ? folder + itemName : folder + u'/' + itemName;
}
