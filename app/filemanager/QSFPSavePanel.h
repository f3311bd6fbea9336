#pragma once

#include "app/filemanager/QSFPRemoteFolders.h"

#include <QDialog>
#include <QSet>
#include <QStringList>

class QAction;
class QDialogButtonBox;
class QLabel;
class QMenu;
class QSFPJumpBar;
class QSFPRemoteFolders;

// The remote-folder chooser: the folders of the file space in a jump bar,
// filled one level at a time, and a question above it. In sync mode (start
// sync of a local folder) the file-space root cannot be chosen, and each
// level offers a new folder named after the local folder when it holds no
// folder of that name; the matching folder (or that new entry) of the root
// level is preselected. In archive mode (move or copy) any folder, the root
// included, can be chosen. OK accepts, Cancel rejects; selectedPath() is the
// remote path chosen.
class QSFPSavePanel : public QDialog {
    Q_OBJECT
public:
    static inline const QString kRootTitle = QStringLiteral("Quarn Space");
    static inline const QString kRootPath = QStringLiteral("/");

    explicit QSFPSavePanel(QSFPRemoteFolders& folders, QWidget* parent = nullptr);

    // Call one of the two, once, before the window is shown.
    void setForSync(const QString& localPath);
    void setForArchive(const QStringList& localPaths);

    // The folder name that marks a matching remote folder: the folder's own
    // name, a file's parent's name, "/" (no folder's name) for several items.
    static QString possibleRemoteFolderName(const QStringList& localPaths);

    bool isSync() const { return m_isSync; }
    QString messageText() const;
    QString selectedPath() const { return m_path; }
    bool isOkEnabled() const;
    QSFPJumpBar* jumpBar() const { return m_jumpBar; }
    // The line under the bar that says a level could not be read; empty when hidden.
    QString noteText() const;
    // Levels asked for and not answered yet.
    int pendingLevels() const { return m_pending.size(); }

signals:
    // A level of folders arrived and its entries are in the menu.
    void levelLoaded(const QString& remoteFolder);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    // Asks for the folders of the entry's remote path once, when its submenu is still empty.
    void load(QAction* folder, bool selectMatch);
    void fill(QAction* folder, const QString& remoteFolder, bool selectMatch, const QSFPRemoteFolders::Level& level);
    void itemHighlighted(QAction* item);
    void itemSelected(const QList<int>& indexPath);

    QSFPRemoteFolders& m_folders;
    QLabel* m_message;
    QSFPJumpBar* m_jumpBar;
    QLabel* m_note;
    QDialogButtonBox* m_buttons;
    QMenu* m_topMenu = nullptr;
    QSet<QMenu*> m_pending;
    QString m_path;
    QString m_possibleRemoteFolderName;
    bool m_isSync = false;
    bool m_built = false;
};
