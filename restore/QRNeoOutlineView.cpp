/*
 * Turns a left press on the versions cell of a file into a selection and a request for versions;
 * other presses keep the base view's behaviour.
 */
#include "restore/QRNeoOutlineView.h"

#include "app/browserkit/BrowserSelection.h"
#include "app/browserkit/SnapshotTreeModel.h"

#include <QMouseEvent>

void QRNeoOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex clicked = indexAt(event->position().toPoint());
    // A press beside the rows gives an invalid index, so validity is tested before the column and
    // the model are asked.
    const bool versionsCell = event->button() == Qt::LeftButton && clicked.isValid()
                              && clicked.column() == SnapshotTreeModel::VersionsColumn
                              && !treeModel()->isFolderAt(clicked);
    if (!versionsCell) {
        SnapshotTreeView::mousePressEvent(event);
        return;
    }
    // The selection is set before the signal, so a receiver that reads it finds the clicked row's
    // state.
    browserkit::selection::selectForContextMenu(*selectionModel(), clicked, event->modifiers());
    event->accept();
    emit versionsRequested();
}
