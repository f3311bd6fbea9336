#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include <QAbstractListModel>

#include <vector>

namespace qvclone::app {

// The clone tasks of the window's sidebar, one row each: the task's name
// (editable in place) and, as a second line, its schedule and volumes.
class CloneTaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 1, CloningRole };

    using QAbstractListModel::QAbstractListModel;

    void setTasks(std::vector<CloneTaskData> tasks);
    const std::vector<CloneTaskData>& tasks() const { return tasks_; }
    // The row of the task with that identifier, -1 when none.
    int rowOf(const QString& taskId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A name typed in place; the window decides whether to store it.
    void renameRequested(const QString& taskId, const QString& name);

private:
    std::vector<CloneTaskData> tasks_;
};

} // namespace qvclone::app
