#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

// Deletes several backed-up files with all their versions, after the user
// saw how many and ticked "with all their versions". Folders in the
// selection are left out of the list (a folder is deleted by itself, where
// its contents are counted).
class QRNeoMultipleDeleteController : public QDialog {
    Q_OBJECT
public:
    using Deleter = std::function<bool(const QString& path)>;
    using IsFolder = std::function<bool(const QString& path)>;

    QRNeoMultipleDeleteController(Deleter deleter, IsFolder isFolder, QWidget* parent = nullptr);

    void setFiles(const QStringList& paths);
    QStringList files() const { return m_files; }
    static QString summaryFor(qsizetype count);

    QLabel* filesTextField() const { return m_filesTextField; }
    QCheckBox* buttonAllVersions() const { return m_buttonAllVersions; }
    QPushButton* buttonDelete() const { return m_buttonDelete; }
    QTableView* tableView() const { return m_tableView; }

public slots:
    void actionDeleteFile();

private:
    void updateDeleteButton();

    Deleter m_deleter;
    IsFolder m_isFolder;
    QStringList m_files;
    QStandardItemModel* m_model = nullptr;
    QTableView* m_tableView = nullptr;
    QLabel* m_filesTextField = nullptr;
    QCheckBox* m_buttonAllVersions = nullptr;
    QPushButton* m_buttonDelete = nullptr;
};
