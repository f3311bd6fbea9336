#pragma once

#include "app/backup/NeoFileSystemItem.h"
#include "app/backup/SelectionTreeModel.h"

#include <QCheckBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QVNeoAppDelegate;
class QWidget;

namespace platform {
class VolumeMonitor;
}

// The editor of what the cloud backup covers: two trees side by side, the
// computer's folders to tick for backing up, and each ticked folder with the
// items inside it to tick for leaving out. The editor keeps both path lists in
// memory only; its host reads them with getInclusions() and stores them.
//
// "Inside" always compares whole path components. Unticking a folder drops
// the exclusions inside it (and only those); ticking a folder replaces the
// ticked folders inside it; while the home folder is ticked its standard
// exclusions are in the list, once each.
//
// Main thread only; volume changes are handed to it there.
class AQVExclusionsViewController : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The stored lists, read when a tree first needs them.
        std::function<QStringList()> loadInclusions;
        std::function<QStringList()> loadExclusions;
        // The standard exclusions of a backup set (backup path, local path).
        std::function<QStringList(const QString&, const QString&)> getStandardExclusions;
        // Where the two root items are; asked again whenever the volumes change.
        std::function<NeoFileSystemItem::RootFolders()> rootFolders = NeoFileSystemItem::RootFolders::ofThisComputer;
        QString homeFolder;
        // Where the practice-management data volume is looked for; empty:
        // the platform's mount folders.
        QStringList practiceMountFolders;
        // Follows the mount table; tests call volumesChangedWithNotification().
        bool watchVolumes = true;
    };

    // The editor as the application runs it: lists and standard exclusions
    // from the coordinator, this computer's folders and volumes.
    static Dependencies dependenciesOf(const QVNeoAppDelegate& coordinator);

    explicit AQVExclusionsViewController(Dependencies dependencies, QObject* parent = nullptr);
    ~AQVExclusionsViewController() override;

    // The editor's view, made on the first call; its parent takes it over.
    QWidget* view();

    // Replaces the arrays' contents with the inclusion and exclusion lists.
    void getInclusions(QStringList& inclusions, QStringList& exclusions);
    // Forgets both lists: the next tree request reads them from the settings.
    void close();
    void restoreDefaults();
    void setMpDefaults();
    void removeBackupSet();
    void hiddenFilesChecked(bool checked);
    // A tick box of the inclusion (or exclusion) tree turned to `state`.
    void addInclusionWithButton(NeoFileSystemItem* item, Qt::CheckState state);
    void addExclusionWithButton(NeoFileSystemItem* item, Qt::CheckState state);
    void volumesChangedWithNotification();
    // Both trees again from fresh root items (the volumes as they are now).
    void reloadOutlines();

    // What the trees read.
    QStringList inclusionList();
    QStringList exclusionList();
    bool showHiddenFiles() const { return _showHiddenFiles; }
    NeoFileSystemItem::List rootItemsFor(SelectionTreeModel::Tree tree);

    SelectionTreeModel* inclusionModel() const { return m_inclusionModel; }
    SelectionTreeModel* exclusionModel() const { return m_exclusionModel; }
    QTreeView* inclusionOutlineView() const { return _inclusionOutlineView; }
    QTreeView* exclusionOutlineView() const { return _exclusionOutlineView; }
    QPushButton* removeBackupSetButton() const { return m_removeBackupSetButton; }
    QPushButton* setMpDefaultButton() const { return m_setMpDefaultButton; }
    QPushButton* restoreDefaultsButton() const { return m_restoreDefaultsButton; }
    QCheckBox* hiddenFilesCheckBox() const { return m_hiddenFilesCheckBox; }

private:
    void viewDidLoad();
    void ensureLists();
    void removeInclusion(const QString& path);
    void appendStandardExclusions();
    void listsChanged(bool inclusionsChanged);
    void outlineViewSelectionDidChange(QTreeView* outline);
    void watchVolumes();

    Dependencies m_deps;
    bool _showHiddenFiles = false;
    std::optional<QStringList> _inclusions;
    std::optional<QStringList> _exclusions;
    // The included folder of the missing backup set last selected.
    QString m_selectedPath;
    QPointer<QWidget> m_view;
    SelectionTreeModel* m_inclusionModel = nullptr;
    SelectionTreeModel* m_exclusionModel = nullptr;
    // The view's controls go with the view when its window does; a later
    // view() makes them again.
    QPointer<QSplitter> splitView;
    QPointer<QTreeView> _inclusionOutlineView;
    QPointer<QTreeView> _exclusionOutlineView;
    QPointer<QPushButton> m_removeBackupSetButton;
    QPointer<QPushButton> m_setMpDefaultButton;
    QPointer<QPushButton> m_restoreDefaultsButton;
    QPointer<QCheckBox> m_hiddenFilesCheckBox;
    std::unique_ptr<platform::VolumeMonitor> m_volumeMonitor;
};
