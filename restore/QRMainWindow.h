#pragma once

#include <QMainWindow>

#include <functional>

#include "restore/RestoreProgress.h"

class QAction;
class QButtonGroup;
class QDateTimeEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QRBrowseViewController;
class QRFolderSizes;
class QRNeoApplicationViewController;
class QRNeoTreeViewController;
class QRNeoVersionsViewController;
class ThemeIconSource;

// The restore application's main window: the view switch and the snapshot
// date on top, the folder tree beside the content views (by application,
// icons, list; or the versions list), and the restore line (status, current
// file, progress, Restore and Stop) below. It lays the controls out and
// makes the views with their icons and folder sizes; QRNeoAppDelegate
// drives them.
class QRMainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum ContentView { ApplicationsView, IconsView, ListView };

    struct Controls {
        QButtonGroup* segmentedMenu = nullptr;   // ids are ContentView
        QDateTimeEdit* datePicker = nullptr;
        QToolButton* refreshSnapButton = nullptr;
        QStackedWidget* loadingStack = nullptr;   // the loading page or the split view
        QSplitter* splitView = nullptr;
        QRNeoTreeViewController* folderTree = nullptr;
        QStackedWidget* typeView = nullptr;   // the content views or the versions list
        QStackedWidget* contentStack = nullptr;   // pages are ContentView
        QRNeoApplicationViewController* applicationsView = nullptr;
        QRBrowseViewController* browseView = nullptr;
        QRNeoTreeViewController* listView = nullptr;
        QRNeoVersionsViewController* versionsView = nullptr;
        QLabel* textRestoreAdvancing = nullptr;
        QLabel* textRestore = nullptr;
        QProgressBar* progressIndicator = nullptr;
        QLabel* textprogressPercent = nullptr;
        QPushButton* buttonRestore = nullptr;
        QPushButton* buttonStopRestore = nullptr;
        QAction* restoreAction = nullptr;
        QAction* deleteAction = nullptr;
        QAction* versionsAction = nullptr;
        QAction* quitAction = nullptr;
        QAction* menuItemIconPreview = nullptr;
        QAction* menuItemHiddenFiles = nullptr;
        QAction* menuItemShowLocallyDeletedFiles = nullptr;
    };

    explicit QRMainWindow(QWidget* parent = nullptr);

    const Controls& controls() const { return m_controls; }
    QRFolderSizes& folderSizes() { return *m_folderSizes; }
    void showContentView(ContentView view);
    void setLoading(bool loading);
    // Restore, delete, versions and the snapshot date: off until they can act.
    void setFileActionsEnabled(bool enabled);
    // Shows the restore line's Stop button while the service works for the user.
    void setRestoreRunning(bool running);
    // The restore line as the status poll's answer says.
    void applyProgress(const RestoreProgress& progress);
    void setVersionsShown(bool shown);
    bool versionsShown() const;
    // Asked before the window closes; false keeps it open. None: it always closes.
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

signals:
    // The window has closed: the application's one window, so it is the last.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeTopBar();
    QWidget* makeContentViews();
    QWidget* makeRestoreLine();
    void makeMenus();

    ThemeIconSource* m_icons;
    QRFolderSizes* m_folderSizes;
    Controls m_controls;
    std::function<bool()> m_closeGuard;
};
