/*
 * Helpers for paths, temporary names, base64, percent encoding and pattern searches. The path
 * comparisons first bring both sides into one standard form, and the walk from a path up to its
 * base relies on that form. Pattern searches run on UTF-8 bytes through an expression compiled for
 * each call. Nothing is kept between calls, and failures come back as false or as an empty value.
 */
#include "core/util/StringAdditions.h"

#include "core/util/TempTemplate.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <regex.h>
#include <sys/stat.h>

namespace {

constexpr qsizetype kMinimumTemplateRun = 6;  // as mktemp asks
constexpr int kTempNameAttempts = 100;
const QString kPatternSpecialCharacters = QStringLiteral("!*'();:@&=+$,/?%#[].");

// Only "~" alone or before a slash is expanded; "~name/x" comes back unchanged.
QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return platform::paths::home();
    if (path.startsWith(QLatin1String("~/")))
        return platform::paths::home() + path.mid(1);
    return path;
}

// The path one component up; the root and the empty path are their own parents.
QString parentPath(const QString& standardized)
{
    // Expects a standardized path, since a trailing slash would count as a component. "/a/b" gives
    // "/a", "/a" gives "/", and "a" gives the empty path.
    const qsizetype slash = standardized.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return standardized.left(slash);
}

QString lastComponent(const QString& standardized)
{
    return standardized.mid(standardized.lastIndexOf(QLatin1Char('/')) + 1);
}

// A compiled POSIX extended regular expression, freed with the object.
class PosixRegex {
public:
    explicit PosixRegex(const QString& pattern)
    {
        // A pattern that does not compile is not reported; it simply matches nothing. m_valid also
        // keeps the destructor from freeing an expression that was never compiled.
        m_valid = ::regcomp(&m_regex, pattern.toUtf8().constData(), REG_EXTENDED) == 0;
    }
    ~PosixRegex()
    {
        if (m_valid)
            ::regfree(&m_regex);
    }
    // A copy would free the same compiled expression a second time.
    PosixRegex(const PosixRegex&) = delete;
    PosixRegex& operator=(const PosixRegex&) = delete;

    // The byte range of the first match in `text`, or nothing.
    bool firstMatch(const QByteArray& text, regmatch_t* match) const
    {
        return m_valid && ::regexec(&m_regex, text.constData(), 1, match, 0) == 0;
    }

private:
    regex_t m_regex {};
    bool m_valid = false;
};

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool pathExists(const QString& path)
{
    // lstat looks at the link itself, so a link whose target is gone still counts as a taken name.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QString standardizedPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    // The tilde goes first: cleaning "~/../x" before expanding it would drop the home folder and
    // leave "x". Cleaning works on the text alone and resolves no links.
    QString cleaned = QDir::cleanPath(expandTilde(path));
    // Above the root is the root.
    while (cleaned.startsWith(QLatin1String("/..")) && (cleaned.size() == 3 || cleaned.at(3) == QLatin1Char('/')))
        cleaned = cleaned.size() == 3 ? QStringLiteral("/") : cleaned.mid(3);
    return cleaned;
}

QString stringByGeneratingTempPath(const QString& templatePath)
{
    // The rest works on the path this helper returns, so the result need not lie in the folder the
    // caller named.
    const QString target = util::temp::privateTemplatePath(templatePath);
    qsizetype run = 0;
    // Only a run of X at the very end counts: "a.XXXXXX" has six, while "XXXXXX.txt" has none and
    // is refused.
    while (run < target.size() && target.at(target.size() - 1 - run) == QLatin1Char('X'))
        ++run;
    if (target.isEmpty() || run < kMinimumTemplateRun) {
        QV_LOG("Unable to generate a temporary name from '%s'", qUtf8Printable(templatePath));
        return {};
    }
    const QString stem = target.left(target.size() - run);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // The random part is as long as the run, so the name keeps its length. Nothing is created
        // here; the name was merely free when checked.
        const QString candidate = stem + platform::paths::randomNameCharacters(run);
        if (!pathExists(candidate))
            return candidate;
    }
    return {};
}

bool isEqualToPath(const QString& path, const QString& other)
{
    return standardizedPath(path) == standardizedPath(other);
}

bool isChildOfPath(const QString& path, const QString& directory)
{
    return platform::paths::isAtOrBelow(standardizedPath(path), standardizedPath(directory));
}

bool isAncestorOfPath(const QString& path, const QString& other)
{
    return isChildOfPath(other, path);
}

// Climbs from the path towards the base, putting each component passed in front of the collected
// text. "/a/b/c" relative to "/a" collects "c", then "b/c", and returns "/b/c". Equal paths give
// "/", and a path outside the base gives an empty string.
QString pathRelativeToPath(const QString& path, const QString& base)
{
    const QString target = standardizedPath(base);
    QString current = standardizedPath(path);
    QString collected;
    for (;;) {
        if (current == target)
            return standardizedPath(QLatin1Char('/') + collected);
        const QString parent = parentPath(current);
        // The root and the empty path are their own parents, which ends the loop when the base was
        // never met.
        if (parent == current)
            return {};
        collected = collected.isEmpty() ? lastComponent(current)
                                        : lastComponent(current) + QLatin1Char('/') + collected;
        current = parent;
    }
}

QByteArray dataByDecodingFromBase64(const QString& text)
{
    // One character outside ASCII rejects the whole text, unlike the foreign ASCII characters
    // skipped below.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return {};
    }
    QByteArray decoded;
    quint32 group = 0;
    int groupLength = 0;
    for (const char c : text.toLatin1()) {
        const int value = base64Value(c);
        // Padding, line breaks and other characters outside the alphabet are passed over and do
        // not end the decoding.
        if (value < 0)
            continue;
        // Each character adds six bits. "TWE=" has the values 19, 22 and 4, which make 79236; the
        // end of the function takes 79236 >> 10 = 77 and the low byte of 79236 >> 2, 97, giving
        // "Ma".
        group = (group << 6) | quint32(value);
        if (++groupLength == 4) {
            decoded.append(char(group >> 16)).append(char(group >> 8)).append(char(group));
            group = 0;
            groupLength = 0;
        }
    }
    // A final group of three characters holds two bytes, of two one byte.
    if (groupLength == 3)
        decoded.append(char(group >> 10)).append(char(group >> 2));
    else if (groupLength == 2)
        decoded.append(char(group >> 4));
    return decoded;
}

QString stringByUrlEncoding(const QString& text)
{
    // Qt leaves exactly the unreserved characters (letters, digits, - _ . ~).
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString substringMatchingPattern(const QString& text, const QString& pattern)
{
    const QByteArray bytes = text.toUtf8();
    regmatch_t match {};
    if (!PosixRegex(pattern).firstMatch(bytes, &match))
        return {};
    // The match offsets count UTF-8 bytes, so the bytes are cut before decoding; in the QString
    // they would be off after the first non-ASCII character.
    return QString::fromUtf8(bytes.mid(match.rm_so, match.rm_eo - match.rm_so));
}

bool matchesPattern(const QString& text, const QString& pattern)
{
    regmatch_t match {};
    return PosixRegex(pattern).firstMatch(text.toUtf8(), &match);
}

bool pathMatchesPattern(const QString& text, const QString& pattern)
{
    QString escaped;
    for (const QChar c : pattern) {
        // Listed characters lose their special meaning: "a.txt" becomes "a\.txt" and "$" is
        // literal. "^" is not listed, so at the start it still anchors the match.
        if (kPatternSpecialCharacters.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return matchesPattern(text, escaped);
}

// Finds the first unbroken run of characters from the given set, in whatever order they come:
// "xabay" with "ab" gives start 1 and length 3. Later runs are ignored.
StringRange rangeOfOccurrenciesOfRepeatedString(const QString& text, const QString& characters)
{
    qsizetype start = 0;
    while (start < text.size() && !characters.contains(text.at(start)))
        ++start;
    if (start == text.size())
        return {};
    qsizetype end = start;
    while (end < text.size() && characters.contains(text.at(end)))
        ++end;
    return {start, end - start};
}
