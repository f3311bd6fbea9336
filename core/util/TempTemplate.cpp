/*
 * Moves a name template out of the shared temporary folder, judging only by the text of its parent
 * path; other templates pass through unchanged.
 */
#include "core/util/TempTemplate.h"

#include "core/util/StringAdditions.h"
#include "platform/paths/Paths.h"

#include <QFileInfo>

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
    // Without this check an empty folder would yield "/name", a template in the root.
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + info.fileName();
}

} // namespace util::temp
