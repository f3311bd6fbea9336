/*
 * Picks a volume's display name; for an unlabelled "/" nothing follows the last slash, so the
 * whole mount point is returned.
 */
#include "platform/volumes/Volume.h"

namespace platform {

QString Volume::name() const
{
    if (!label.isEmpty())
        return label;
    const qsizetype slash = mountPoint.lastIndexOf(QLatin1Char('/'));
    const QString last = mountPoint.mid(slash + 1);
    return last.isEmpty() ? mountPoint : last;
}

} // namespace platform
