#pragma once

#include <QWidget>

class QListView;
class QStringListModel;

// A plain list of texts, one a row: the items the sync pane is loading. Each
// text appears at most once.
class QVBackupNeoLoading : public QWidget {
    Q_OBJECT
public:
    explicit QVBackupNeoLoading(QWidget* parent = nullptr);

    void addElement(const QString& element);
    void removeAllElements();
    QStringList elements() const;
    int numberOfRows() const;
    QListView* tableView() const { return m_tableView; }

private:
    QListView* m_tableView = nullptr;
    QStringListModel* m_elements = nullptr;
};
