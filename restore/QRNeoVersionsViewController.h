#pragma once

#include "restore/RestoreRequests.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QRVersionsModel;
class QTableView;

// The versions list: shown in place of the browser when the user asks for
// the versions of one file, with a way back. It only displays; the restore
// run takes its selected versions.
class QRNeoVersionsViewController : public QWidget {
    Q_OBJECT
public:
    explicit QRNeoVersionsViewController(QWidget* parent = nullptr);

    void setVersions(const QString& filePath, const QVariantList& elements);
    QString versionsForFilepath() const;
    // The selected rows in ascending order; rows without a version path are left out.
    std::vector<restorerequests::SelectedVersion> selectedVersions() const;

    QTableView* tableView() const { return m_tableView; }
    QRVersionsModel* model() const { return m_model; }

signals:
    void backRequested();

private:
    QRVersionsModel* m_model = nullptr;
    QTableView* m_tableView = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_backButton = nullptr;
};
