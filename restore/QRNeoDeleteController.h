#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// Deletes one backed-up item with all its versions, after the user confirmed
// it: the Delete button acts only once "with all its versions" is ticked. A
// folder names how many items it holds, all of which go with it.
class QRNeoDeleteController : public QDialog {
    Q_OBJECT
public:
    // Sends the delete; false when it was refused.
    using Deleter = std::function<bool(const QString& path)>;

    explicit QRNeoDeleteController(Deleter deleter, QWidget* parent = nullptr);

    // The item, its icon, and for a folder the number of items in it.
    void setFilePath(const QString& path, const QIcon& icon, bool isFolder, quint64 itemsInside);
    QString filePath() const { return m_filePath; }

    QLabel* fileTextField() const { return m_fileTextField; }
    QLabel* pathTextField() const { return m_pathTextField; }
    QLabel* summaryTextField() const { return m_summaryTextField; }
    QCheckBox* buttonAllVersions() const { return m_buttonAllVersions; }
    QPushButton* buttonDelete() const { return m_buttonDelete; }

public slots:
    void actionDeleteFile();

private:
    void updateDeleteButton();

    Deleter m_deleter;
    QString m_filePath;
    QLabel* m_imageView = nullptr;
    QLabel* m_fileTextField = nullptr;
    QLabel* m_pathTextField = nullptr;
    QLabel* m_summaryTextField = nullptr;
    QCheckBox* m_buttonAllVersions = nullptr;
    QPushButton* m_buttonDelete = nullptr;
};
