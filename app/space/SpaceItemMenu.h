#pragma once

#include "app/space/DesktopApplications.h"
#include "app/space/SpaceMenuRules.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QThreadPool>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSNeoOperationPerformer;
class QSyncClient;

// The menu of file-space items, the same in every view that shows them: it
// is built for the remote paths of a selection (menuForItem) and carries out
// the command picked on those paths, through the operation performer, the
// sync service client, or a local notification for the browser window.
//
// What the menu shows depends on the service's answers (is the item a
// folder, synced, excluded; does the trash hold anything): gatherFacts asks
// them, each within the client's call limit, and belongs on a worker thread;
// popupForItems does that and then shows the menu. Commands that wait for
// the service run on the menu's worker, one after another. The choosers,
// questions and alerts come in as dependencies so tests can answer them.
class SpaceItemMenu : public QObject {
    Q_OBJECT
public:
    // Local notifications (the process's notification centre) for the browser window.
    static inline const QString kRootPathChanged = QStringLiteral("quarnSpaceRootPathChanged");
    static inline const QString kFileRename = QStringLiteral("quarnSpaceFileRename");
    static inline const QString kFileShareByEmail = QStringLiteral("quarnSpaceFileShareByEmail");

    struct Question {
        QString message;
        QString informativeText;
        QString acceptButton;
    };

    struct Dependencies {
        // A local folder; empty when cancelled.
        std::function<QString()> chooseLocalFolder;
        // Local items to upload; empty when cancelled.
        std::function<QStringList()> chooseItemsToUpload;
        // A typed name (pre-filled); none when cancelled.
        std::function<std::optional<QString>(const Question& question, const QString& preset)> askText;
        // Whether the user accepted.
        std::function<bool(const Question& question)> confirm;
        std::function<void(const QString& message, const QString& informativeText)> alert;
        // Whether the clipboard took the text.
        std::function<bool(const QString& text)> copyToClipboard;
        // Reveals a local item in the file manager.
        std::function<void(const QString& localPath)> showInFileManager;
        DesktopApplications applications;
    };
    static Dependencies desktopDependencies();

    SpaceItemMenu(QSyncClient& client, QSNeoOperationPerformer& performer,
                  Dependencies dependencies = desktopDependencies(), QObject* parent = nullptr);
    ~SpaceItemMenu() override;

    // The folder the browser shows (also followed through kRootPathChanged).
    void setCurrentPath(const QString& remotePath) { m_currentPath = remotePath; }
    QString currentPath() const { return m_currentPath; }

    // Asks the service what the menu needs to know of the paths; waits (each
    // call bounded), so call it off the window's thread.
    spacemenurules::Facts gatherFacts(const QStringList& paths) const;
    // Builds the menu for gathered facts; the same menu every time.
    QMenu* menuForItem(const spacemenurules::Facts& facts);
    // Gathers the facts on the worker, then shows the menu at `globalPosition`
    // (none when it would offer nothing).
    void popupForItems(const QStringList& paths, const QPoint& globalPosition);

    QMenu* menu() const { return m_menu; }
    QAction* action(spacemenurules::Item item) const { return m_actions.value(item); }
    QStringList menuForPaths() const { return m_shape.menuForPaths; }

    // Returns once every command handed to the worker so far has ended.
    void waitForCommands();

    // The commands (the menu's actions call them).
    void openFile();
    void openFileWith(const QString& applicationId);
    void emptyTrash();
    void showInFinder();
    void download();
    void upload();
    void newFolder();
    void startStopSync();
    void shareByLink();
    void shareByEmail();
    void rename();
    void restore();
    void deleteFile();
    void showContent();
    void includeExcludeFromSync();

signals:
    // popupForItems showed the menu.
    void menuShown();

private:
    void buildMenu();
    QAction* addItem(spacemenurules::Item item, const QString& title, void (SpaceItemMenu::*command)());
    void fillOpenWith();
    std::optional<QString> onePath() const;
    void later(std::function<void()> work);

    QSyncClient& m_client;
    QSNeoOperationPerformer& m_performer;
    Dependencies m_deps;
    QString m_currentPath;
    spacemenurules::Facts m_facts;
    spacemenurules::Shape m_shape;
    QMenu* m_menu = nullptr;
    QMenu* m_openWith = nullptr;
    QMenu* m_share = nullptr;
    QHash<spacemenurules::Item, QAction*> m_actions;
    QThreadPool m_worker;
    quint64 m_rootObserver = 0;
};
