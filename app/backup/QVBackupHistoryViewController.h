#pragma once

#include <QWidget>

class BackupHistoryModel;
class QSortFilterProxyModel;
class QTableView;

// The recorded backup sessions in a table the user can sort by any column.
// The list is read from the history store when the view loads (and on
// reload()); sorting never reads the store.
class QVBackupHistoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit QVBackupHistoryViewController(QWidget* parent = nullptr);

    // Reads every session from the history store again.
    void reload();

    QTableView* historyView() const { return m_historyView; }
    BackupHistoryModel* model() const { return m_model; }

private:
    void fitColumns();

    QTableView* m_historyView = nullptr;
    BackupHistoryModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
};
