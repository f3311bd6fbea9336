#pragma once

#include "app/browserkit/BrowserDragDrop.h"
#include "app/browserkit/BrowserItem.h"
#include "app/space/QSNeoItemOperation.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class DirSnapshot;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QSFileShareByEmailController;
class QSNeoApplicationViewController;
class QSNeoBrowseViewController;
class QSNeoSpaceBrowserServices;
class QSNeoSpaceIconSource;
class QSNeoSpaceSharedConfig;
class QSNeoTreeViewController;
class QStackedWidget;
namespace browserkit::paths {
struct RefusedName;
}

// The browser window of the cloud file space: the folder tree at the side and
// one of three views beside it (applications, icons, list tree), the shown
// folder in the title with its "%d elements", the view last used, the icon
// preview setting.
//
// The window keeps its own copy of the service's remote snapshot, taken when
// it opens, and patches it in place as the sync service's operations start
// and complete and as the server's changes arrive (the upkeep); after each
// patch every view reads the same snapshot, and each view is told what
// changed: the side tree and the visible view at once, a hidden view when it
// is next shown. A view asks for a folder with rootPathChanged(); the window
// shows it in the visible view and selects it in the side tree.
//
// UI thread only; nothing here waits for the sync service (the services reply
// later, and a reply for a window that went is dropped).
class QSNeoQuarnSpaceController : public QMainWindow {
    Q_OBJECT
public:
    enum ViewIndex { ApplicationsView = 0, IconView = 1, ListView = 2 };
    static inline const QString kWindowTitle = QStringLiteral("QuarnSpace");
    static inline const QString kTrashPath = QStringLiteral("/Trash");

    QSNeoQuarnSpaceController(QSNeoSpaceBrowserServices& services, QSNeoSpaceSharedConfig& config,
                              QWidget* parent = nullptr);
    ~QSNeoQuarnSpaceController() override;

    // Asks for the remote snapshot; the window fills once it arrives.
    void loadWindow();
    bool hasSnapshot() const { return bool(m_remoteSnapshot); }
    const DirSnapshot* remoteSnapshot() const { return m_remoteSnapshot.get(); }

    int currentViewIndex() const { return m_currentViewIndex; }
    std::optional<QString> currentPath() const { return m_currentPath; }
    int shownElementNumber() const { return m_shownElementNumber; }
    QSNeoTreeViewController* sideTree() const { return m_dirsController; }
    QSNeoTreeViewController* listTree() const { return m_treeController; }
    QSNeoBrowseViewController* iconBrowser() const { return m_browseController; }
    QSNeoApplicationViewController* applicationView() const { return m_applicationController; }
    const std::vector<QSNeoItemOperation>& operationsInProgress() const { return m_operationsInProgress; }

    void switchView(int index);
    void rootPathChanged(const std::optional<QString>& path);
    // The item menu's rename: the visible view edits its selected item's name.
    void fileRename(const QStringList& paths);
    // The item menu's share by e-mail: the dialog for one item.
    void fileShareByEmail(const QStringList& paths);
    QSFileShareByEmailController* shareDialog() const;
    void setIconPreview(bool on);
    // Sync folders changed: every item may show another badge.
    void syncPathsChanged();

    // ---- Upkeep (the sync service's announcements) ---------------------------------------------
    void operationStarted(const QSNeoItemOperation& operation);
    void applyCompletedOperation(const QSNeoItemOperation& operation);
    void applyRemoteSnapshotUpdates(const QVariantList& updates);

signals:
    // The folder shown, for the item menu's commands.
    void currentPathChanged(const QString& path);
    void snapshotLoaded();
    // A view asks for the item menu of these paths (none: the background).
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);
    // The window was closed; its owner lets it go.
    void willTerminate();
    // Something the user must read (a refused name, a failed rename).
    void alertShown(const QString& message, const QString& informativeText);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void connectView(QObject* view);
    void takeSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    void reassignSnapshot();
    void showCurrentPathInView(int index);
    void updateTitleAndCount();
    void reapplyOperationsInProgress();
    void showAlert(const QString& message, const QString& informativeText);
    void onRenameRefused(const browserkit::paths::RefusedName& reason);
    void onDropRequested(const BrowserDragDrop::DropPlan& plan);
    QList<QUrl> dragOutUrls(const QStringList& paths);
    std::optional<BrowserItem> snapshotItem(const QString& path) const;

    // Upkeep steps (QSNeoQuarnSpaceControllerUpkeep.cpp).
    void trackOperation(const QSNeoItemOperation& operation);
    void forgetOperation(const QSNeoItemOperation& operation);
    void refreshEverywhere(const QString& path);
    void refreshInVisibleView(const QString& path);
    void itemUpdatedEverywhere(const QString& path, const std::optional<BrowserItem>& item);
    void applyFinishedUpload(const QString& destination, const std::optional<QVariantMap>& attributes);
    void applyFailedOperation(const QSNeoItemOperation& operation);
    void applyRelocation(const QSNeoItemOperation& operation);
    void applyUpdateEntry(const QVariantMap& entry);
    void removeEverywhere(const QString& path);

    QSNeoSpaceBrowserServices& m_services;
    QSNeoSpaceSharedConfig& m_config;
    QSNeoSpaceIconSource* m_icons;
    std::shared_ptr<DirSnapshot> m_remoteSnapshot;
    std::optional<QString> m_currentPath;
    int m_shownElementNumber = 0;
    int m_currentViewIndex = IconView;
    int m_snapshotAttempts = 0;
    QPointer<QSFileShareByEmailController> m_shareDialog;
    std::vector<QSNeoItemOperation> m_operationsInProgress;

    QSNeoTreeViewController* m_dirsController = nullptr;
    QSNeoTreeViewController* m_treeController = nullptr;
    QSNeoBrowseViewController* m_browseController = nullptr;
    QSNeoApplicationViewController* m_applicationController = nullptr;
    QStackedWidget* m_typeView = nullptr;
    QButtonGroup* m_segmentedMenu = nullptr;
    QLabel* m_usedSpaceLabel = nullptr;
    QCheckBox* m_buttonIconPreview = nullptr;
};
