#pragma once

#include <QByteArray>
#include <QString>

// Operations on text that the request layer, the file-space server and the
// sync engine share: path relations, URL encoding, Base64, POSIX extended
// regular expressions and temporary names. The first argument is the text the
// operation works on. Every function is stateless and safe on any thread.
//
// Paths are compared as text after standardizing (tilde expanded, "." and ".."
// resolved, trailing slash removed); nothing is looked up on disk. Relations
// compare whole components: /a/b contains /a/b/c but not /a/bc.

// A position and length in a text; location is kNotFound when nothing was found.
struct StringRange {
    static constexpr qsizetype kNotFound = -1;
    qsizetype location = kNotFound;
    qsizetype length = 0;

    bool found() const { return location != kNotFound; }
    bool operator==(const StringRange&) const = default;
};

// "~" and "~/x" expanded to the home folder, "." and ".." components resolved
// ("/.." stays "/"), repeated and trailing slashes removed. An empty path stays empty.
QString standardizedPath(const QString& path);

// A name made from the template by replacing its trailing run of X characters
// with characters that give a name that does not exist yet; no file is made.
// A template in the shared temporary folder ("/tmp" or the system's) is moved
// into this user's private temporary folder, keeping its name prefix and
// suffix, so no other user can create the name first. Empty when no private
// folder can be had. Callers that will create the file should prefer
// fileHandleWithTempPath (FileUtilities.h), which creates it exclusively.
QString stringByGeneratingTempPath(const QString& templatePath);

bool isEqualToPath(const QString& path, const QString& other);
// True when `path` is `directory` or lies below it (a path is a child of itself).
bool isChildOfPath(const QString& path, const QString& directory);
// True when `other` is `path` or lies below it.
bool isAncestorOfPath(const QString& path, const QString& other);
// `path` relative to `base`, beginning with "/" ("/" when both are equal);
// a null QString when `path` does not lie at or below `base`.
QString pathRelativeToPath(const QString& path, const QString& base);

// Standard Base64; characters outside the alphabet ("=", line breaks,
// blanks) are skipped. Text that is not ASCII gives no bytes.
QByteArray dataByDecodingFromBase64(const QString& text);

// Percent-encoding of the UTF-8 bytes; only letters, digits and - _ . ~ stay.
// A blank becomes %20.
QString stringByUrlEncoding(const QString& text);

// The first match of a POSIX extended regular expression; empty when there is
// none or the pattern does not compile.
QString substringMatchingPattern(const QString& text, const QString& pattern);
// True when the pattern matches anywhere in the text (not anchored).
bool matchesPattern(const QString& text, const QString& pattern);
// matchesPattern with the pattern's characters !*'();:@&=+$,/?%#[] and "."
// escaped, so that the pattern is found literally.
bool pathMatchesPattern(const QString& text, const QString& pattern);

// The first character of `text` that is one of `characters`, and the length
// of the run of such characters starting there.
StringRange rangeOfOccurrenciesOfRepeatedString(const QString& text, const QString& characters);
