/*
 * Draws an item's icon from what is known now and asks for the rest in the background. On a miss
 * in m_states, iconFor() has askState() put the question; the reply fills m_states and emits
 * iconChanged(), which brings the views back to iconFor(). m_asked holds the number of the latest
 * question for a path, which both prevents repeats and exposes outdated replies.
 */
#include "app/browser/QSNeoSpaceIconSource.h"

#include "app/browser/QSNeoSpaceBrowserServices.h"
#include "app/space/QSNeoPreviewFetcher.h"

#include <QPointer>

QSNeoSpaceIconSource::QSNeoSpaceIconSource(QSNeoSpaceBrowserServices& services, QObject* parent)
    : BrowserIconSource(parent), m_services(services)
{
    connect(&m_services, &QSNeoSpaceBrowserServices::previewReady, this, &BrowserIconSource::iconChanged);
}

QIcon QSNeoSpaceIconSource::iconFor(const BrowserItem& item, int size)
{
    const QSize pixels(size, size);
    std::optional<QImage> preview;
    // previewFor() needs the modification time, so an item without one gets no preview.
    if (m_previewsEnabled && item.modified && !item.isDirectory() && QSNeoPreviewFetcher::isPreviewCandidate(item.path))
        preview = m_services.previewFor(item.path, *item.modified, pixels);
    QSNeoItemIcons::ItemState state;
    const auto known = m_states.constFind(item.path);
    if (known == m_states.constEnd()) {
        askState(item.path);
        state.synced = true;  // drawn plain, not faded, until the state is known
    } else {
        state = *known;
    }
    // The snapshot knows the item's kind even when the service does not (yet).
    state.isDirectory = item.isDirectory();
    // A preview is worth showing even before the state is known; it is then drawn with synced set.
    if (known == m_states.constEnd() && !preview)
        return QIcon(QSNeoItemIcons::plainIcon(item.path, state, pixels));
    return QIcon(QSNeoItemIcons::iconForPath(item.path, state, pixels, preview));
}

void QSNeoSpaceIconSource::askState(const QString& path)
{
    // The entry stays after the reply, so a path is not asked about again until a refresh removes
    // it.
    if (m_asked.contains(path) || path.isEmpty())
        return;
    const quint64 generation = ++m_generation;
    m_asked.insert(path, generation);
    QPointer<QSNeoSpaceIconSource> self(this);
    m_services.itemState(path, [self, path, generation](QSNeoItemIcons::ItemState state) {
        // If question 5 is followed by a refresh that asks question 6, reply 5 no longer matches.
        // A removed path yields 0, which no question carries, since numbering starts at 1.
        if (!self || self->m_asked.value(path) != generation)
            return;
        self->m_states.insert(path, state);
        emit self->iconChanged(path);
    });
}

void QSNeoSpaceIconSource::refresh(const QString& path)
{
    // The old state stays in m_states and keeps being drawn until the new one arrives. A path
    // without a state is asked about at its next iconFor().
    m_asked.remove(path);
    if (m_states.contains(path))
        askState(path);
}

void QSNeoSpaceIconSource::refreshAll()
{
    // m_generation keeps counting, so replies still under way cannot match questions put after
    // this.
    m_asked.clear();
    m_states.clear();
    emit allIconsChanged();
}

void QSNeoSpaceIconSource::folderShown(const QString& path)
{
    Q_UNUSED(path)
    m_services.previewFolderChanged();
}

void QSNeoSpaceIconSource::setPreviewsEnabled(bool enabled)
{
    if (m_previewsEnabled == enabled)
        return;
    m_previewsEnabled = enabled;
    emit allIconsChanged();
}
