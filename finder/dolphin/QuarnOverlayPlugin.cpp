/*
 * Passes overlay questions for local files to the finder and turns its change signal into one
 * overlay announcement per item.
 */
#include "finder/dolphin/QuarnOverlayPlugin.h"

#include "finder/dolphin/DolphinFinder.h"

#include <QUrl>

QuarnOverlayPlugin::QuarnOverlayPlugin(QObject *parent)
    : QuarnOverlayPlugin(nullptr, parent)
{
}

QuarnOverlayPlugin::QuarnOverlayPlugin(DolphinFinder *finder, QObject *parent)
    : KOverlayIconPlugin(parent)
    , m_finder(finder ? finder : new DolphinFinder(QDBusConnection::sessionBus(), this))
{
    connect(m_finder, &DolphinFinder::changed, this, &QuarnOverlayPlugin::announce);
}

QStringList QuarnOverlayPlugin::getOverlays(const QUrl &item)
{
    return item.isLocalFile() ? m_finder->overlays(item.toLocalFile()) : QStringList();
}

void QuarnOverlayPlugin::announce(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        // The finder signals after its cache has taken the heartbeat, so asking again here yields
        // the new icons.
        emit overlaysChanged(url, getOverlays(url));
    }
}
