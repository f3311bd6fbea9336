#pragma once

#include <QList>
#include <QMimeData>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

// Drag and drop of the browsers, shared by their models.
//
// A drag out of a browser carries the dragged items' snapshot paths under the
// browser's own format (so another browser of the same snapshot can move
// them) and, as "text/uri-list", the local files that stand for them where
// the data source has them (dragOutUrls; it may start fetching the others).
//
// A drop is planned as a pure function of the dragged data, the folder it
// lands in and the action the user chose (the desktop's move modifier gives
// Qt::MoveAction): items of the same snapshot are moved into the folder
// (none into the folder it is in, none into itself or below itself); local
// files are copied in, or moved in on a move action.
class BrowserDragDrop {
public:
    using DragOutUrls = std::function<QList<QUrl>(const QStringList& paths)>;

    struct DropPlan {
        // (path, new path) of each item of the snapshot moved.
        QList<QPair<QString, QString>> moves;
        QStringList localItems;
        bool moveLocalItems = false;
        QString folder;

        bool isEmpty() const { return moves.isEmpty() && localItems.isEmpty(); }
    };

    // `internalFormat`: the MIME type naming this snapshot's paths; a browser
    // of another snapshot uses another one, so its items are never taken for
    // ours.
    explicit BrowserDragDrop(QString internalFormat, DragOutUrls dragOutUrls = {});

    QString internalFormat() const { return m_internalFormat; }
    // Without a format of its own a browser offers no drags and takes no drops.
    bool enabled() const { return !m_internalFormat.isEmpty(); }
    QStringList mimeTypes() const;
    std::unique_ptr<QMimeData> mimeDataFor(const QStringList& paths) const;
    static QStringList internalPaths(const QMimeData* data, const QString& format);

    // Whether anything of the data could land in the folder.
    bool canDrop(const QMimeData* data, const QString& folder) const;
    DropPlan planDrop(const QMimeData* data, const QString& folder, Qt::DropAction action) const;

private:
    QString m_internalFormat;
    DragOutUrls m_dragOutUrls;
};
