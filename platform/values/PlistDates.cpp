#include "platform/values/PlistDates.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::plistdates {

namespace {

using plistnodes::NodePtr;

// The format counts dates in seconds from 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceDateMsecs = 978307200000;
constexpr double kMsecsPerSecond = 1000.0;
constexpr qint64 kEarliestMsecs = -30610224000000;  // 1000-01-01T00:00:00Z
constexpr qint64 kLatestMsecs = 253402300799999;    // 9999-12-31T23:59:59.999Z

// The binary form around one object: its header, the marker of an 8-byte
// date, and the trailer's fields (all big-endian).
constexpr char kBinaryHeader[] = "bplist00";
constexpr qsizetype kBinaryHeaderSize = 8;
constexpr char kDateMarker = '\x33';
constexpr qsizetype kRealSize = 8;
constexpr qsizetype kTrailerSize = 32;
constexpr qsizetype kTrailerOffsetSizeAt = 6;
constexpr qsizetype kTrailerObjectRefSizeAt = 7;
constexpr qsizetype kTrailerObjectCountAt = 8;
constexpr qsizetype kTrailerTableOffsetAt = 24;
constexpr qsizetype kFieldSize = 8;
constexpr int kBitsPerByte = 8;

constexpr char kXmlDateElement[] = "date";
// YYYY-MM-DDTHH:MM:SSZ: where its date and time of day start and how long they are.
constexpr qsizetype kXmlDayLength = 10;
constexpr qsizetype kXmlTimeAt = 11;
constexpr qsizetype kXmlTimeLength = 8;

struct BufferDeleter {
    void operator()(char* buffer) const { std::free(buffer); }
};

void appendBigEndian(QByteArray* bytes, quint64 value, qsizetype size)
{
    for (qsizetype index = size - 1; index >= 0; --index)
        bytes->append(char((value >> (index * kBitsPerByte)) & 0xff));
}

std::optional<quint64> readBigEndian(const QByteArray& bytes, qsizetype at, qsizetype size)
{
    if (at < 0 || size <= 0 || size > kFieldSize || at + size > bytes.size())
        return std::nullopt;
    quint64 value = 0;
    for (qsizetype index = 0; index < size; ++index)
        value = (value << kBitsPerByte) | quint8(bytes.at(at + index));
    return value;
}

// A binary document whose only object is a date of `seconds`.
QByteArray binaryDocument(double seconds)
{
    quint64 bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    QByteArray bytes(kBinaryHeader, kBinaryHeaderSize);
    bytes.append(kDateMarker);
    appendBigEndian(&bytes, bits, kRealSize);
    const qsizetype tableOffset = bytes.size();
    bytes.append(char(kBinaryHeaderSize)); // the object's offset
    QByteArray trailer(kTrailerSize, '\0');
    trailer[kTrailerOffsetSizeAt] = 1;
    trailer[kTrailerObjectRefSizeAt] = 1;
    trailer[kTrailerObjectCountAt + kFieldSize - 1] = 1;
    trailer[kTrailerTableOffsetAt + kFieldSize - 1] = char(tableOffset);
    return bytes + trailer;
}

// The binary form of a one-item array holding `node`: libplist writes a date
// there as the exact 8-byte real it keeps.
QByteArray binaryArrayHolding(plist_t node)
{
    const NodePtr holder(plist_new_array());
    plist_array_append_item(holder.get(), plist_copy(node));
    char* output = nullptr;
    uint32_t length = 0;
    plist_to_bin(holder.get(), &output, &length);
    const std::unique_ptr<char, BufferDeleter> buffer(output);
    return output ? QByteArray(output, qsizetype(length)) : QByteArray();
}

// The seconds of the date written as object 1 (the array is object 0).
std::optional<double> secondsOfSecondObject(const QByteArray& bytes)
{
    const qsizetype trailerAt = bytes.size() - kTrailerSize;
    if (trailerAt < kBinaryHeaderSize)
        return std::nullopt;
    const qsizetype offsetSize = quint8(bytes.at(trailerAt + kTrailerOffsetSizeAt));
    const auto tableAt = readBigEndian(bytes, trailerAt + kTrailerTableOffsetAt, kFieldSize);
    if (!tableAt || *tableAt > quint64(bytes.size()))
        return std::nullopt;
    const auto objectAt = readBigEndian(bytes, qsizetype(*tableAt) + offsetSize, offsetSize);
    if (!objectAt || *objectAt >= quint64(bytes.size()) || bytes.at(qsizetype(*objectAt)) != kDateMarker)
        return std::nullopt;
    const auto bits = readBigEndian(bytes, qsizetype(*objectAt) + 1, kRealSize);
    if (!bits)
        return std::nullopt;
    double seconds = 0;
    std::memcpy(&seconds, &*bits, sizeof seconds);
    return seconds;
}

bool isWholeSecondInUtc(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    if (!form.match(text).hasMatch())
        return false;
    // Parsed by parts: as a whole, Qt would take 24:00:00 for the next midnight.
    const QDate day = QDate::fromString(text.left(kXmlDayLength), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(kXmlTimeAt, kXmlTimeLength), QStringLiteral("HH:mm:ss"));
    const QDateTime date(day, time, Qt::UTC);
    return date.isValid() && inRange(date.toMSecsSinceEpoch());
}

} // namespace

bool inRange(qint64 msecsSince1970)
{
    return msecsSince1970 >= kEarliestMsecs && msecsSince1970 <= kLatestMsecs;
}

NodePtr dateNode(qint64 msecsSince1970)
{
    if (!inRange(msecsSince1970))
        return nullptr;
    const QByteArray bytes = binaryDocument(double(msecsSince1970 - kReferenceDateMsecs) / kMsecsPerSecond);
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    return NodePtr(node);
}

std::optional<qint64> msecsSince1970(plist_t node)
{
    const auto seconds = secondsOfSecondObject(binaryArrayHolding(node));
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    const double msecs = *seconds * kMsecsPerSecond + double(kReferenceDateMsecs);
    // Compared as reals first: a huge value must not reach the integer conversion.
    if (msecs < double(kEarliestMsecs) || msecs > double(kLatestMsecs))
        return std::nullopt;
    const qint64 rounded = std::llround(msecs);
    return inRange(rounded) ? std::optional<qint64>(rounded) : std::nullopt;
}

QString xmlDateProblem(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String(kXmlDateElement))
            continue;
        const QString text = reader.readElementText();
        if (reader.hasError())
            break;
        if (!isWholeSecondInUtc(text))
            return QStringLiteral("the date \"%1\" is not a whole second in UTC of the years 1000 to 9999 "
                                  "(YYYY-MM-DDTHH:MM:SSZ)")
                .arg(text);
    }
    if (reader.hasError())
        return QStringLiteral("not well-formed XML (%1)").arg(reader.errorString());
    return {};
}

} // namespace platform::plistdates
