#pragma once

#include "app/browserkit/BrowserIconSource.h"
#include "app/space/QSNeoItemIcons.h"

#include <QHash>
#include <QSet>

#include <functional>

class QSNeoSpaceBrowserServices;

// The icons of file-space items in the browser: the item's kind, faded when
// it is not synced, with the badge of its sync state or the transfer running
// on it. The state is asked of the services in the background, once per item
// until refresh(); meanwhile the plain icon shows, and iconChanged() asks the
// views to draw it again when the state arrives. A state that arrives for an
// item refreshed again since is dropped.
class QSNeoSpaceIconSource : public BrowserIconSource {
    Q_OBJECT
public:
    explicit QSNeoSpaceIconSource(QSNeoSpaceBrowserServices& services, QObject* parent = nullptr);

    QIcon iconFor(const BrowserItem& item, int size) override;
    void refresh(const QString& path) override;
    void refreshAll() override;
    void folderShown(const QString& path) override;
    // Image previews in place of the icons of pictures and documents.
    void setPreviewsEnabled(bool enabled);

private:
    void askState(const QString& path);

    QSNeoSpaceBrowserServices& m_services;
    QHash<QString, QSNeoItemIcons::ItemState> m_states;
    // Paths asked for, with the generation of the question.
    QHash<QString, quint64> m_asked;
    quint64 m_generation = 0;
    bool m_previewsEnabled = false;
};
