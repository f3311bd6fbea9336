/*
 * Judges paths by their text alone, without looking at the file system. Both isAtOrBelow overloads
 * and isStrictlyBelow share one template, while the two SQL functions express the same rule as an
 * equality plus a half-open range, so a change to the rule has to be made in both places. The
 * condition and its values belong together: the values are listed in the order of the parameter
 * numbers.
 */
#include "platform/paths/PathContainment.h"

namespace platform::paths {

namespace {

// The view borrows the characters, so the text must outlive it.
std::u16string_view viewOf(QStringView text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// Next to "/" in byte order: every "folder/..." sorts below "folder0".
constexpr char kAfterSeparator = '/' + 1;
constexpr int kSqlValueCount = 3;

// The folder without trailing separators; the root stays "/".
template<typename View>
View withoutTrailingSeparators(View folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return folder;
}

template<typename View>
bool atOrBelow(View path, View folder)
{
    // Without this case an empty folder would count as a prefix of everything and match every
    // absolute path.
    if (folder.empty())
        return path.empty();
    folder = withoutTrailingSeparators(folder);
    // The root already ends in the separator; the general test below would look for a second one
    // and turn "/a" away.
    if (folder.size() == 1 && folder.front() == '/')
        return !path.empty() && path.front() == '/';
    if (!path.starts_with(folder))
        return false;
    // For folder /a/b the path /a/bc has "c" at index 4 and fails. Equal lengths are tested first,
    // which keeps the index in range.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

} // namespace

bool isPlainAbsolutePath(QStringView path)
{
    if (!path.startsWith(u'/'))
        return false;
    // Splitting what follows the root's "/" gives one empty component, which the loop would
    // refuse.
    if (path.size() == 1)
        return true;
    // A trailing "/" also leaves an empty component, so "/a/" is not plain.
    for (const QStringView component : path.mid(1).split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u".." || component == u"~"
            || component.contains(QChar(0)))
            return false;
    }
    return true;
}

bool hasUnsafeCharacter(QStringView path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c.category() == QChar::Other_Control || c == QChar(0xFFFE) || c == QChar(0xFFFF))
            return true;
        // Steps over a complete pair, so a surrogate that reaches the test below has no partner.
        if (c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

QString printablePath(QStringView path)
{
    constexpr ushort kLastAscii = 0x7F;
    constexpr int kHexBase = 16;
    QString shown;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            shown += c;
            shown += path[++i];
        } else if (!hasUnsafeCharacter(QStringView(&c, 1))) {
            shown += c;
        } else if (c.unicode() <= kLastAscii) {
            shown += QStringLiteral("\\x") + QString::number(c.unicode(), kHexBase).rightJustified(2, u'0');
        } else {
            shown += QStringLiteral("\\u") + QString::number(c.unicode(), kHexBase).rightJustified(4, u'0');
        }
    }
    return shown;
}

bool isCleanAbsolutePath(QStringView path)
{
    return isPlainAbsolutePath(path) && !hasUnsafeCharacter(path);
}

bool isAtOrBelow(QStringView path, QStringView folder)
{
    return atOrBelow(viewOf(path), viewOf(folder));
}

bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    return atOrBelow(path, folder);
}

bool isStrictlyBelow(QStringView path, QStringView folder)
{
    // Both sides are trimmed, so "/a/" is not strictly below "/a".
    return atOrBelow(viewOf(path), viewOf(folder))
        && withoutTrailingSeparators(viewOf(path)) != withoutTrailingSeparators(viewOf(folder));
}

// The column name goes into the statement as it stands. With firstParameter 4 the condition uses
// ?4, ?5 and ?6.
QByteArray sqlAtOrBelow(const char* column, int firstParameter)
{
    const QByteArray name(column);
    const QByteArray equal = "?" + QByteArray::number(firstParameter);
    const QByteArray lower = "?" + QByteArray::number(firstParameter + 1);
    const QByteArray upper = "?" + QByteArray::number(firstParameter + 2);
    return "(" + name + " = " + equal + " OR (" + name + " >= " + lower + " AND " + name + " < " + upper + "))";
}

QStringList sqlAtOrBelowValues(const QString& folder)
{
    QStringList values;
    values.reserve(kSqlValueCount);
    if (folder.isEmpty()) {
        // An empty range: only an empty path matches, as in isAtOrBelow.
        values << folder << folder << folder;
        return values;
    }
    const std::u16string_view view = withoutTrailingSeparators(viewOf(folder));
    const QString trimmed(reinterpret_cast<const QChar*>(view.data()), qsizetype(view.size()));
    // Below the root the range starts at "/" itself, not at "//".
    const QString base = trimmed == QLatin1String("/") ? QString() : trimmed;
    // "/a/b/" gives "/a/b", "/a/b/" and "/a/b0"; the root gives "/", "/" and "0".
    values << trimmed << base + QLatin1Char('/') << base + QLatin1Char(kAfterSeparator);
    return values;
}

} // namespace platform::paths
