/*
 * Converts values between QVariant trees and libplist node trees, by two recursions that mirror
 * each other. fromVariant starts makeNode and toVariant starts readNode; each picks a helper by
 * the value's type, and the container helpers call back into it with depth + 1. Failure travels
 * upward: makeNode signals it by a null node and readNode by an invalid QVariant, with the reason
 * set where the trouble is and one path step prepended by each container on the way out. Finished
 * child nodes pass to their parent container, so freeing the root frees the tree.
 */
#include "platform/values/PlistNodes.h"

#include "platform/values/PlistDates.h"
#include "platform/values/TypedValues.h"

#include <QDateTime>
#include <QStringList>

#include <cstdlib>
#include <limits>
#include <optional>

namespace platform::plistnodes {

namespace {

constexpr qint64 kMsecsPerSecond = 1000;
// Outside input may nest containers arbitrarily deep; the conversion recurses.
constexpr int kMaxNesting = 512;
// How keyed archives' references appear when read as ordinary values (the
// same dictionary the XML form writes for them).
constexpr char kUidKey[] = "CF$UID";

// What went wrong and where: the path is filled in while the recursion unwinds,
// so a successful conversion builds no path strings at all.
struct Failure {
    QString reason;
    QStringList path;

    // A value refused under key "jobs" at index 2 ends in "at /jobs/2"; one refused at the root
    // has an empty path and ends in "at /".
    QString text() const { return reason + QStringLiteral(" at /") + path.join(QLatin1Char('/')); }
};

// Declared ahead because the container helpers below recurse into it while it calls them.
NodePtr makeNode(const QVariant& value, const WriteOptions& options, int depth, Failure* failure);

// plist_new_uint() makes the 8-byte signed form, which reads back as negative
// above INT64_MAX. libplist 2.2 makes the 16-byte unsigned form only when it
// parses one, so the node is built from its text.
NodePtr bigUnsignedNode(quint64 value, Failure* failure)
{
    // The number is plain decimal digits, so the text needs no XML escaping.
    const QByteArray xml = QByteArrayLiteral("<plist version=\"1.0\"><integer>") + QByteArray::number(value)
        + QByteArrayLiteral("</integer></plist>");
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    NodePtr result(node);
    // The null test must come first, and the type test confirms that the parser really made an
    // integer of the text. Wrapping the node before this check means that it is freed on the
    // failure path too.
    if (!node || plist_get_node_type(node) != PLIST_UINT) {
        failure->reason = QStringLiteral("the integer %1 cannot be stored").arg(value);
        return nullptr;
    }
    return result;
}

// The border is INT64_MAX: 9223372036854775807 still fits the plain node, while
// 9223372036854775808 would read back as a negative number and goes through the text form.
NodePtr unsignedNode(quint64 value, Failure* failure)
{
    if (value > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return bigUnsignedNode(value, failure);
    return NodePtr(plist_new_uint(value));
}

bool isXmlCharacter(char32_t c)
{
    constexpr char32_t kTab = 0x9, kLineFeed = 0xA, kCarriageReturn = 0xD, kSpace = 0x20;
    if (c < kSpace)
        return c == kTab || c == kLineFeed || c == kCarriageReturn;
    // The gap from 0xD800 to 0xDFFF holds the surrogates, so a half that found no partner in
    // nonXmlCharacter is refused here.
    return (c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character of `text` that XML 1.0 cannot hold, as "U+XXXX". Half
// a surrogate pair counts too: UTF-8 cannot carry it, and writing it would
// silently turn it into U+FFFD.
std::optional<QString> nonXmlCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A proper pair is judged as the one character it encodes: D83D DE00 becomes U+1F600 and
        // passes. The extra step of the index skips the second half, which would be refused if it
        // were looked at alone.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // The hex digits are padded to at least four, so the character 0x1 is reported as
        // "U+0001".
        if (!isXmlCharacter(c))
            return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
    }
    return std::nullopt;
}

// libplist takes C strings: a NUL would silently cut the text short. The XML
// form cannot carry other characters either (WriteOptions::xmlCharactersOnly).
bool isStorableText(const QString& text, const char* what, const WriteOptions& options, Failure* failure)
{
    // Checked before the options are looked at, because the NUL rule holds for the binary form as
    // well.
    if (text.contains(QChar(u'\0'))) {
        failure->reason = QStringLiteral("a %1 holding a NUL character cannot be stored").arg(QLatin1String(what));
        return false;
    }
    if (!options.xmlCharactersOnly)
        return true;
    if (const std::optional<QString> character = nonXmlCharacter(text)) {
        failure->reason = QStringLiteral("a %1 holding the character %2 cannot be stored in XML")
                              .arg(QLatin1String(what), *character);
        return false;
    }
    return true;
}

NodePtr stringNode(const QString& text, const WriteOptions& options, Failure* failure)
{
    if (!isStorableText(text, "string", options, failure))
        return nullptr;
    // The temporary UTF-8 array lives until the end of this statement, so the pointer stays valid
    // for the whole call.
    return NodePtr(plist_new_string(text.toUtf8().constData()));
}

NodePtr dateNode(const QDateTime& date, const WriteOptions& options, Failure* failure)
{
    if (!date.isValid()) {
        failure->reason = QStringLiteral("an invalid date cannot be stored");
        return nullptr;
    }
    qint64 msecs = date.toMSecsSinceEpoch();
    // Rounds down on both sides of 1970. For 1500 the remainder is 500 and the result 1000; for -1
    // the C++ remainder is -1, which the added 1000 turns into 999, giving -1000. Subtracting the
    // bare remainder would move -1 forward to 0, into the next second.
    if (options.wholeSecondDates)
        msecs -= ((msecs % kMsecsPerSecond) + kMsecsPerSecond) % kMsecsPerSecond;
    NodePtr node = plistdates::dateNode(msecs);
    if (!node)
        failure->reason = QStringLiteral("the date %1 is outside the years 1000 to 9999")
                              .arg(date.toUTC().toString(Qt::ISODateWithMs));
    return node;
}

// Builds the node item by item in the map's ascending key order. If a key or a value is refused,
// the early return frees the part built so far, and the key is put in front of the path collected
// below it.
NodePtr dictionaryNode(const QVariantMap& map, const WriteOptions& options, int depth, Failure* failure)
{
    NodePtr node(plist_new_dict());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isStorableText(it.key(), "key", options, failure)) {
            failure->path.prepend(it.key());
            return nullptr;
        }
        NodePtr item = makeNode(it.value(), options, depth + 1, failure);
        if (!item) {
            failure->path.prepend(it.key());
            return nullptr;
        }
        // The dictionary takes ownership of the item, hence release(); keeping it in the NodePtr
        // as well would free it twice.
        plist_dict_set_item(node.get(), it.key().toUtf8().constData(), item.release());
    }
    return node;
}

// Works as dictionaryNode does, with the index as the path step. A failure at index 1 of a list
// under key "a" collects "1" here and then "a" one level up.
NodePtr arrayNode(const QVariantList& list, const WriteOptions& options, int depth, Failure* failure)
{
    NodePtr node(plist_new_array());
    for (qsizetype index = 0; index < list.size(); ++index) {
        NodePtr item = makeNode(list.at(index), options, depth + 1, failure);
        if (!item) {
            failure->path.prepend(QString::number(index));
            return nullptr;
        }
        plist_array_append_item(node.get(), item.release());
    }
    return node;
}

// The root has depth 0, so a value inside 512 nested containers is accepted and one inside 513 is
// refused. On null, the reason in `failure` has been set here or by the helper that was called.
NodePtr makeNode(const QVariant& value, const WriteOptions& options, int depth, Failure* failure)
{
    if (depth > kMaxNesting) {
        failure->reason = QStringLiteral("containers nested too deeply");
        return nullptr;
    }
    // Numbers are sorted out first, since numberKind folds the many integer and floating point
    // types into a few kinds. Booleans have a kind of their own and so stay booleans in the file
    // instead of becoming 0 or 1.
    switch (values::numberKind(value)) {
    case values::NumberKind::Boolean:
        return NodePtr(plist_new_bool(value.toBool() ? 1 : 0));
    case values::NumberKind::Signed:
        // Two's complement bits: an 8-byte integer node reads back signed.
        return NodePtr(plist_new_uint(static_cast<uint64_t>(value.toLongLong())));
    case values::NumberKind::Unsigned:
        return unsignedNode(value.toULongLong(), failure);
    case values::NumberKind::Real:
        return NodePtr(plist_new_real(value.toDouble()));
    case values::NumberKind::None:
        break;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return stringNode(value.toString(), options, failure);
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return NodePtr(plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size())));
    }
    case QMetaType::QDateTime:
        return dateNode(value.toDateTime(), options, failure);
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        // The optional can be dereferenced unchecked because toMap yields a value for both types
        // that lead here; a further type added to these cases must be accepted by toMap first. The
        // same holds for toList below.
        return dictionaryNode(*values::toMap(value), options, depth, failure);
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return arrayNode(*values::toList(value), options, depth, failure);
    default:
        // An invalid QVariant has no useful type name, so it gets a message of its own.
        failure->reason = value.isValid()
            ? QStringLiteral("a value of type %1 cannot be stored").arg(QString::fromLatin1(value.typeName()))
            : QStringLiteral("an empty value cannot be stored");
        return nullptr;
    }
}

// Declared ahead for the same mutual recursion as makeNode.
QVariant readNode(plist_t node, int depth, Failure* failure);

// Above INT64_MAX the bits are either a negative 8-byte integer or a 16-byte
// unsigned one. libplist 2.2 keeps the width private but compares it, so ask
// whether an 8-byte node with the same bits is equal.
QVariant integerVariant(plist_t node)
{
    uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    // Up to INT64_MAX both widths mean the same number, so the comparison node is needed for
    // larger bits only. With all 64 bits set, an 8-byte node reads as -1 and a 16-byte one as
    // 18446744073709551615.
    if (bits <= static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
        return QVariant::fromValue(static_cast<qlonglong>(bits));
    const NodePtr eightBytes(plist_new_uint(bits));
    if (plist_compare_node_value(node, eightBytes.get()))
        return QVariant::fromValue(static_cast<qlonglong>(bits));
    return QVariant::fromValue(static_cast<qulonglong>(bits));
}

QVariant dateVariant(plist_t node, Failure* failure)
{
    const std::optional<qint64> msecs = plistdates::msecsSince1970(node);
    if (!msecs) {
        failure->reason = QStringLiteral("a date outside the years 1000 to 9999");
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
}

QVariant stringVariant(plist_t node)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // The text still belongs to the node. fromUtf8 makes a copy, so the result outlives the tree.
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

QVariant dataVariant(plist_t node)
{
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    // No bytes become an empty QByteArray, which still makes a valid QVariant, so the caller does
    // not take it for a failure.
    return bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray();
}

QVariant uidVariant(plist_t node)
{
    uint64_t uid = 0;
    plist_get_uid_val(node, &uid);
    // As an integer reads from the XML form of the same dictionary.
    const QVariant number = uid <= static_cast<uint64_t>(std::numeric_limits<qint64>::max())
        ? QVariant::fromValue(static_cast<qlonglong>(uid))
        : QVariant::fromValue(static_cast<qulonglong>(uid));
    return QVariantMap{{QString::fromLatin1(kUidKey), number}};
}

// The loop ends at the first null item, or when a value fails. Both ways lead past the release of
// the iterator, which an early return inside the loop would leak.
QVariant dictionaryVariant(plist_t node, int depth, Failure* failure)
{
    QVariantMap map;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    bool ok = true;
    while (ok) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        // The key is the caller's to free, so it is copied first. Freeing comes before the test
        // for the end so that each round releases what it was given; the item itself stays part of
        // the tree.
        const QString name = QString::fromUtf8(key);
        std::free(key);
        if (!item)
            break;
        const QVariant value = readNode(item, depth + 1, failure);
        ok = value.isValid();
        // If two keys give the same QString, the later item replaces the earlier one.
        if (ok)
            map.insert(name, value);
        else
            failure->path.prepend(name);
    }
    std::free(iterator);
    return ok ? QVariant(map) : QVariant();
}

QVariant arrayVariant(plist_t node, int depth, Failure* failure)
{
    QVariantList list;
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(node, &iterator);
    bool ok = true;
    while (ok) {
        plist_t item = nullptr;
        plist_array_next_item(node, iterator, &item);
        if (!item)
            break;
        const QVariant value = readNode(item, depth + 1, failure);
        ok = value.isValid();
        // Successful items alone are appended, so on failure the list's size equals the index of
        // the failed item: after two good items, the third is reported as "2".
        if (ok)
            list.append(value);
        else
            failure->path.prepend(QString::number(list.size()));
    }
    std::free(iterator);
    return ok ? QVariant(list) : QVariant();
}

// An invalid QVariant is the failure signal, so a new case must return a valid one for every value
// it accepts; empty containers, strings and data do count as valid. The nesting limit is
// makeNode's, so a tree built there is not refused here for its depth.
QVariant readNode(plist_t node, int depth, Failure* failure)
{
    if (depth > kMaxNesting) {
        failure->reason = QStringLiteral("containers nested too deeply");
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return flag != 0;
    }
    case PLIST_UINT:
        return integerVariant(node);
    case PLIST_REAL: {
        double real = 0.0;
        plist_get_real_val(node, &real);
        return real;
    }
    case PLIST_STRING:
    case PLIST_KEY:
        return stringVariant(node);
    case PLIST_DATA:
        return dataVariant(node);
    case PLIST_DATE:
        return dateVariant(node, failure);
    case PLIST_UID:
        return uidVariant(node);
    case PLIST_DICT:
        return dictionaryVariant(node, depth, failure);
    case PLIST_ARRAY:
        return arrayVariant(node, depth, failure);
    default:
        failure->reason = QStringLiteral("an element of unknown type");
        return {};
    }
}

} // namespace

// `problem` may be null and is written on failure only.
NodePtr fromVariant(const QVariant& value, const WriteOptions& options, QString* problem)
{
    Failure failure;
    NodePtr node = makeNode(value, options, 0, &failure);
    if (!node && problem)
        *problem = failure.text();
    return node;
}

// The node is only read here; the caller goes on owning it.
QVariant toVariant(plist_t node, QString* problem)
{
    Failure failure;
    const QVariant value = readNode(node, 0, &failure);
    if (!value.isValid() && problem)
        *problem = failure.text();
    return value;
}

} // namespace platform::plistnodes
