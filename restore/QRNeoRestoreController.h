#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace platform {
class SettingsDomain;
}

// The sheet that names the folder restored items go into, before a restore
// starts: the user restores, cancels, picks another folder, or makes the
// folder the default destination. The default ("RestoreToOrigin",
// "RestoreDestination" of the backup service's settings) is written only when
// the user restores with a changed choice, in one locked update of those two
// keys; a cancelled sheet changes nothing.
class QRNeoRestoreController : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder; empty when the user cancels. Tests give their own.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

    QRNeoRestoreController(platform::SettingsDomain& settings, const QString& destinationPath,
                           QWidget* parent = nullptr);

    QString destinationPath() const { return m_destinationPath; }
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    // The question for a folder.
    static QString questionFor(const QString& destinationPath);

    QLabel* pathTextField() const { return m_pathTextField; }
    QCheckBox* setDefaultButton() const { return m_setDefaultButton; }
    QPushButton* changePathButton() const { return m_changePathButton; }
    QPushButton* restoreButton() const { return m_restoreButton; }

public slots:
    void onChangePath();
    void accept() override;

private:
    void storeDefault(bool asDefault);

    platform::SettingsDomain& m_settings;
    QString m_destinationPath;
    const QString m_proposedPath;
    bool m_wasDefault = false;
    FolderChooser m_chooseFolder;
    QLabel* m_pathTextField = nullptr;
    QCheckBox* m_setDefaultButton = nullptr;
    QPushButton* m_changePathButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
};
