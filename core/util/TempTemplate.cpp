#include "core/util/TempTemplate.h"

#include "core/util/StringAdditions.h"
#include "platform/paths/Paths.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace util::temp {

namespace {

const QString kSharedTemporaryFolder = QStringLiteral("/tmp");

bool isSharedTemporaryFolder(const QString& folder)
{
    return isEqualToPath(folder, kSharedTemporaryFolder)
        || isEqualToPath(folder, platform::paths::temporary());
}

} // namespace

QString privateTemplatePath(const QString& templatePath)
{
    const QFileInfo info(templatePath);
    if (!isSharedTemporaryFolder(info.path()))
        return templatePath;
    const QString folder = platform::paths::privateTemporary();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + info.fileName();
}

QString randomNameCharacters(qsizetype count)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
    QString text;
    text.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        text += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(kAlphabetSize)]);
    return text;
}

} // namespace util::temp
