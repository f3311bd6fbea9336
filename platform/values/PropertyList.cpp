/*
 * Turns property list bytes into a QVariant and back, and does the same for whole files. Reading
 * checks the size, lets libplist parse, checks the date texts of XML input and then converts the
 * tree through plistnodes; writing converts first and then serialises. The file methods wrap these
 * two with readWholeFile and writeFileAtomically.
 */
#include "platform/values/PropertyList.h"

#include "platform/values/FileIO.h"
#include "platform/values/PlistDates.h"
#include "platform/values/PlistNodes.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

namespace platform {

namespace {

using plistnodes::NodePtr;

// How the binary form begins; anything else is read as XML.
constexpr char kBinaryMagic[] = "bplist";

void setError(Error* error, int code, const QString& message)
{
    if (error)
        *error = Error(PropertyList::kErrorDomain, code, message);
}

// Frees what plist_to_xml / plist_to_bin allocated.
struct BufferDeleter {
    void operator()(char* buffer) const { std::free(buffer); }
};
using Buffer = std::unique_ptr<char, BufferDeleter>;

} // namespace

QVariant PropertyList::fromData(const QByteArray& bytes, Error* error)
{
    if (bytes.isEmpty()) {
        setError(error, kErrorMalformed, QStringLiteral("an empty buffer is not a property list"));
        return {};
    }
    // The library takes a 32-bit length, to which the cast below would otherwise cut a larger
    // size.
    if (!std::in_range<uint32_t>(bytes.size())) {
        setError(error, kErrorTooLarge, QStringLiteral("a property list of %1 bytes is too large").arg(bytes.size()));
        return {};
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    // Owns the root from here on, so each return below frees the tree.
    const NodePtr tree(root);
    if (!root) {
        setError(error, kErrorMalformed, QStringLiteral("not a property list, or a damaged or truncated one"));
        return {};
    }
    // The check reads the original bytes, because the parsed tree no longer shows how a date was
    // written. Binary dates are numbers and have no text to check.
    QString problem = bytes.startsWith(kBinaryMagic) ? QString() : plistdates::xmlDateProblem(bytes);
    if (!problem.isEmpty()) {
        setError(error, kErrorMalformed, problem);
        return {};
    }
    const QVariant value = plistnodes::toVariant(root, &problem);
    if (!value.isValid())
        setError(error, kErrorMalformed, problem);
    return value;
}

QByteArray PropertyList::toData(const QVariant& value, Format format, Error* error)
{
    plistnodes::WriteOptions options;
    options.wholeSecondDates = format == Format::Xml;
    options.xmlCharactersOnly = format == Format::Xml;
    QString problem;
    const NodePtr tree = plistnodes::fromVariant(value, options, &problem);
    if (!tree) {
        setError(error, kErrorUnsupported, problem);
        return {};
    }
    char* output = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(tree.get(), &output, &length);
    else
        plist_to_bin(tree.get(), &output, &length);
    // Takes the output before the test, so it is freed on success and failure alike; the returned
    // QByteArray is a copy.
    const Buffer buffer(output);
    if (!output || length == 0) {
        setError(error, kErrorUnsupported, QStringLiteral("the property list library could not write the value"));
        return {};
    }
    return QByteArray(output, static_cast<qsizetype>(length));
}

QVariant PropertyList::readFile(const QString& path, Error* error)
{
    QByteArray bytes;
    if (!readWholeFile(path, &bytes, error))
        return {};
    // Collected separately so that the path can be put before the message. An error of
    // readWholeFile passes through unchanged and keeps its own domain and code.
    Error parseError;
    const QVariant value = fromData(bytes, &parseError);
    if (parseError && error)
        *error = Error(parseError.domain, parseError.code, path + QStringLiteral(": ") + parseError.message);
    return value;
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, mode_t mode, Error* error)
{
    // toData returns no bytes only when it failed. As the conversion is complete before the file
    // is touched, a value that cannot be stored leaves the old file in place.
    const QByteArray bytes = toData(value, format, error);
    if (bytes.isEmpty())
        return false;
    return writeFileAtomically(path, bytes, mode, error);
}

} // namespace platform
