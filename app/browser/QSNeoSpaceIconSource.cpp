#include "app/browser/QSNeoSpaceIconSource.h"

#include "app/browser/QSNeoSpaceBrowserServices.h"

#include <QPointer>

QSNeoSpaceIconSource::QSNeoSpaceIconSource(QSNeoSpaceBrowserServices& services, QObject* parent)
    : BrowserIconSource(parent), m_services(services)
{
}

QIcon QSNeoSpaceIconSource::iconFor(const BrowserItem& item, int size)
{
    const QSize pixels(size, size);
    const auto known = m_states.constFind(item.path);
    if (known == m_states.constEnd()) {
        askState(item.path);
        QSNeoItemIcons::ItemState guess;
        guess.isDirectory = item.isDirectory();
        guess.synced = true;  // drawn plain, not faded, until the state is known
        return QIcon(QSNeoItemIcons::plainIcon(item.path, guess, pixels));
    }
    // The snapshot knows the item's kind even when the service does not (yet).
    QSNeoItemIcons::ItemState state = *known;
    state.isDirectory = item.isDirectory();
    return QIcon(QSNeoItemIcons::iconForPath(item.path, state, pixels));
}

void QSNeoSpaceIconSource::askState(const QString& path)
{
    if (m_asked.contains(path) || path.isEmpty())
        return;
    const quint64 generation = ++m_generation;
    m_asked.insert(path, generation);
    QPointer<QSNeoSpaceIconSource> self(this);
    m_services.itemState(path, [self, path, generation](QSNeoItemIcons::ItemState state) {
        if (!self || self->m_asked.value(path) != generation)
            return;
        self->m_states.insert(path, state);
        emit self->iconChanged(path);
    });
}

void QSNeoSpaceIconSource::refresh(const QString& path)
{
    m_asked.remove(path);
    if (m_states.contains(path))
        askState(path);
}

void QSNeoSpaceIconSource::refreshAll()
{
    m_asked.clear();
    m_states.clear();
    emit allIconsChanged();
}
