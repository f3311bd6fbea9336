#pragma once

#include "app/space/SpaceOperationModel.h"

#include <QTimer>
#include <QWidget>

class QListView;
class SpaceActivityCell;

// The live operation table of the sync pane: the transfers the sync service
// is carrying out, one row each (SpaceOperationModel, drawn by
// SpaceActivityCell). Rows cannot be selected. The activity rings turn only
// while there are rows. Use from the main thread.
class QVSpaceNeoStatus : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActivityStepMs = 100;

    explicit QVSpaceNeoStatus(SpaceOperationModel::RemoteSize remoteSize, QWidget* parent = nullptr);

    void addOperationPath(const QString& path, const QString& fakePath, quint32 direction);
    void removeOperationPath(const QString& path);
    void removeAllOperations();

    SpaceOperationModel* model() const { return m_model; }
    QListView* tableView() const { return m_view; }
    bool isAnimating() const { return m_activity.isActive(); }

private:
    void rowsChanged();

    SpaceOperationModel* m_model = nullptr;
    SpaceActivityCell* m_cell = nullptr;
    QListView* m_view = nullptr;
    QTimer m_activity;
};
