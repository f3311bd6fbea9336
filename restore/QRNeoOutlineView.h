#pragma once

#include "app/browserkit/SnapshotTreeView.h"

// The outline of the restore application's trees: the browsers' tree view,
// where a click in the versions column of a file selects its row as a right
// click does (the browsers' selection rule) and asks for the versions of the
// selection instead of starting a drag or a plain selection.
class QRNeoOutlineView : public SnapshotTreeView {
    Q_OBJECT
public:
    using SnapshotTreeView::SnapshotTreeView;

signals:
    void versionsRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
