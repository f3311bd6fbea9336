/*
 * Serves a flat list of clone tasks to a view and turns in-place edits into requests. setTasks
 * replaces the whole vector and the other methods read from it by row. An edit is never written to
 * tasks_: it leaves as renameRequested, and a new name shows up only once setTasks brings it in.
 */
#include "clone/app/CloneTaskListModel.h"

#include "clone/app/TaskPresentation.h"

namespace qvclone::app {

void CloneTaskListModel::setTasks(std::vector<CloneTaskData> tasks)
{
    // The swap must stay between these two calls, since the reset makes views drop indexes into
    // the old vector.
    beginResetModel();
    tasks_ = std::move(tasks);
    endResetModel();
}

int CloneTaskListModel::rowOf(const QString& taskId) const
{
    for (size_t row = 0; row < tasks_.size(); ++row) {
        if (tasks_[row].taskId == taskId)
            return static_cast<int>(row);
    }
    return -1;
}

int CloneTaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(tasks_.size());
}

QVariant CloneTaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CloneTaskData& task = tasks_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return task.task_name;
    case Qt::ToolTipRole:
    case DetailRole:
        return TaskPresentation::rowDetail(task);
    case CloningRole:
        return task.cloning;
    default:
        return {};
    }
}

bool CloneTaskListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    const CloneTaskData& task = tasks_[static_cast<size_t>(index.row())];
    if (value.toString() == task.task_name)
        return false;
    // True means the request was sent, not that the name changed, so no dataChanged is emitted.
    emit renameRequested(task.taskId, value.toString());
    return true;
}

Qt::ItemFlags CloneTaskListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

} // namespace qvclone::app
