#pragma once

#include "app/backup/AQVExclusionsViewController.h"
#include "app/preferences/QVBackupSettings.h"
#include "app/preferences/QVMainSettings.h"
#include "app/preferences/QVScheduleNotices.h"
#include "app/preferences/QVScheduleSettings.h"
#include "app/preferences/QVSyncSettings.h"

#include <QDateTime>
#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDialogButtonBox;
class QStackedWidget;
class QStandardItemModel;
class QVBackupHistoryViewController;
class QVCloudPrefsPane;
class QVGeneralPrefsPane;
class QVOverrideOptionsViewController;
class QVPreferencesNeoTable;
class QVPreferencesServices;
class QVSpacePrefsPane;

namespace platform {
class SettingsDomain;
}

// The preferences window: a pane menu of three rows (general, cloud backup,
// file space with the clone schedule) beside the pane it shows, and Save and
// Cancel. It fills every pane from the stored settings when it is made.
//
// Save first checks every pane (a refused address or a bad number keeps the
// window open with a message and writes nothing), then writes what the user
// changed: the general keys, the report settings, the schedule file (and
// tells the scheduler), and the services' dictionaries, each under the
// settings lock so keys another process wrote meanwhile survive. A service
// whose settings changed is restarted a moment later. Cancel, Escape and
// closing the window write nothing.
//
// Main thread only; nothing here waits on a service.
class QVPreferencesNeoController : public QDialog {
    Q_OBJECT
public:
    enum Row { GeneralRow = 0, CloudRow = 1, SpaceRow = 2 };

    struct Dependencies {
        platform::SettingsDomain* domain = nullptr;
        QVPreferencesServices* services = nullptr;
        QString defaultAddress;
        QString scheduleFile;
        // The backup selection editor's sources; none leaves out the folders tab.
        std::optional<AQVExclusionsViewController::Dependencies> selection;
        bool withHistory = true;
        QVScheduleNotices::Post post;
        // Asks for a folder; none when cancelled. None: a folder dialog.
        std::function<std::optional<QString>()> chooseFolder;
        // Tells the application its new API address.
        std::function<void(const QUrl&)> apiAddressChanged;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::chrono::milliseconds restartDelay{300};
        // How a refusal is told; none: a message box.
        std::function<void(const QString&)> warn;
    };

    explicit QVPreferencesNeoController(Dependencies dependencies, QWidget* parent = nullptr);
    ~QVPreferencesNeoController() override;

    // Fills every pane from the stored settings (the constructor does it once).
    void loadPreferences();
    // Save: true when everything was written and the window closed.
    bool savePreferences();
    void cancelPreferences();
    // The pane menu's row.
    void selectRow(int row);
    // A reset button's action by its tag; false for an unknown tag.
    bool defaultValue(int tag);

    QVPreferencesNeoTable* menuTableView() const { return m_menu; }
    QStackedWidget* boxPreferences() const { return m_box; }
    QVGeneralPrefsPane* generalPane() const { return m_general; }
    QVCloudPrefsPane* cloudPane() const { return m_cloud; }
    QVSpacePrefsPane* spacePane() const { return m_space; }
    QVOverrideOptionsViewController* overrideOptions() const { return m_overrides; }
    AQVExclusionsViewController* selectionEditor() const { return m_selection.get(); }
    QDialogButtonBox* buttons() const { return m_buttons; }

    void reject() override;

private:
    void buildMenu();
    QString problem() const;
    void saveGeneral();
    void saveNotifications();
    void saveSchedule();
    void saveSync();
    void saveBackup();
    void restartLater(void (QVPreferencesServices::*restart)());
    std::function<void(quint64)> usedCacheShown();
    void warn(const QString& text);
    std::optional<QString> chooseFolder();

    Dependencies m_deps;
    std::unique_ptr<QVMainSettings> m_main;
    std::unique_ptr<AQVExclusionsViewController> m_selection;
    QVOverrideOptionsViewController* m_overrides = nullptr;
    QVBackupHistoryViewController* m_history = nullptr;
    QVPreferencesNeoTable* m_menu = nullptr;
    QStandardItemModel* m_menuModel = nullptr;
    QStackedWidget* m_box = nullptr;
    QVGeneralPrefsPane* m_general = nullptr;
    QVCloudPrefsPane* m_cloud = nullptr;
    QVSpacePrefsPane* m_space = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    // The forms as loaded: Save writes what differs from them.
    QVMainSettings::General m_loadedGeneral;
    QVScheduleSettings m_loadedSchedule;
    QVSyncSettings m_loadedSync;
    QVBackupSettings m_loadedBackup;
};
