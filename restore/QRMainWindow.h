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
class QTreeView;
class QRNeoVersionsViewController;

// The restore application's main window: the view switch and the snapshot
// date on top, the folder tree beside the content view, and the restore
// line (status, current file, progress, Restore and Stop) below. It only
// lays the controls out; QRNeoAppDelegate drives them.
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
        QTreeView* folderTree = nullptr;
        QStackedWidget* typeView = nullptr;   // the content view or the versions list
        QTreeView* contentView = nullptr;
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
    QWidget* makeRestoreLine();
    void makeMenus();

    Controls m_controls;
    std::function<bool()> m_closeGuard;
};
