/*
 * Packs dragged snapshot paths into MIME data and works out what a drop would do, without carrying
 * it out. mimeDataFor and internalPaths are the two ends of one encoding and have to change
 * together. planDrop reads either the internal paths or the local files, and canDrop just asks
 * whether that plan holds anything.
 */
#include "app/browserkit/BrowserDragDrop.h"

#include "app/browserkit/BrowserPaths.h"

#include <QDataStream>
#include <QIODevice>

namespace {
const QString kUriListFormat = QStringLiteral("text/uri-list");
} // namespace

BrowserDragDrop::BrowserDragDrop(QString internalFormat, DragOutUrls dragOutUrls)
    : m_internalFormat(std::move(internalFormat)), m_dragOutUrls(std::move(dragOutUrls))
{
}

QStringList BrowserDragDrop::mimeTypes() const
{
    return {m_internalFormat, kUriListFormat};
}

std::unique_ptr<QMimeData> BrowserDragDrop::mimeDataFor(const QStringList& paths) const
{
    if (paths.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    // QDataStream writes the whole list as one value, so a path may contain any character, line
    // breaks included.
    stream << paths;
    data->setData(m_internalFormat, encoded);
    if (m_dragOutUrls) {
        const QList<QUrl> urls = m_dragOutUrls(paths);
        if (!urls.isEmpty())
            data->setUrls(urls);
    }
    return data;
}

QStringList BrowserDragDrop::internalPaths(const QMimeData* data, const QString& format)
{
    if (!data || !data->hasFormat(format))
        return {};
    QByteArray encoded = data->data(format);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    QStringList paths;
    stream >> paths;
    // Truncated or foreign bytes under the same format give no paths instead of a partial list.
    if (stream.status() != QDataStream::Ok)
        return {};
    return paths;
}

bool BrowserDragDrop::canDrop(const QMimeData* data, const QString& folder) const
{
    // The action passed here doesn't matter: it sets only moveLocalItems, which isEmpty ignores.
    return !folder.isEmpty() && !planDrop(data, folder, Qt::CopyAction).isEmpty();
}

BrowserDragDrop::DropPlan BrowserDragDrop::planDrop(const QMimeData* data, const QString& folder,
                                                    Qt::DropAction action) const
{
    DropPlan plan;
    plan.folder = folder;
    if (!data || folder.isEmpty())
        return plan;
    if (data->hasFormat(m_internalFormat)) {
        // Items of this snapshot: their local stand-ins in the uri-list are not new files.
        for (const QString& path : internalPaths(data, m_internalFormat)) {
            const bool inFolderAlready = browserkit::paths::parentOf(path) == folder;
            // Dropping /A/x into /A changes nothing, and dropping /A into /A/B would put a folder
            // inside itself. Such paths are skipped one by one, so the rest of the drag still
            // moves.
            if (path.isEmpty() || inFolderAlready || browserkit::paths::isAtOrBelow(folder, path))
                continue;
            plan.moves.append({path, browserkit::paths::joined(folder, browserkit::paths::nameOf(path))});
        }
        return plan;
    }
    // Remote URLs are passed over. If no local file remains, the plan is empty and canDrop refuses
    // it.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            plan.localItems.append(url.toLocalFile());
    }
    plan.moveLocalItems = action == Qt::MoveAction;
    return plan;
}
