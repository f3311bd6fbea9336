/*
 * Declares a widget that takes a QVBackupSettings in setSettings and hands one back from settings,
 * with a control for each value edited in between. The caller supplies what the pane does not make
 * itself through Parts: the selection editor, the override controller, the history view and two
 * callbacks. The accessors give direct access to the controls, so code outside can read or drive
 * them without going through a whole settings value.
 */
#pragma once

#include "app/preferences/QVBackupSettings.h"

#include <QWidget>

#include <functional>
#include <optional>

// Forward declarations are enough because the header uses these classes only through pointers.
// Code that calls into a returned control must include that class's own header.
class AQVExclusionsViewController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QVCloudScheduleBox;
class QVOverrideOptionsViewController;
class QVResetButtons;
class TMSliderNeoControlSmall;

// The cloud backup pane of the preferences window: the cloud schedule, the
// folders to back up (the selection editor), the backup service's transfer
// and retention settings, the upload override and the backup history, one
// tab each.
class QVCloudPrefsPane : public QWidget {
    Q_OBJECT
public:
    // Tags of the reset buttons.
    static constexpr int kResetDownloads = 15;
    // No two tags share a number, and none repeats a tag of the general pane (23, 45 and 48). Keep
    // it so when adding one.
    static constexpr int kResetUploads = 16;
    static constexpr int kResetAddress = 17;
    static constexpr int kResetChunk = 18;
    static constexpr int kResetTimeout = 19;
    static constexpr int kResetLoopDevices = 40;
    static constexpr int kResetLoopNetworkDevices = 41;
    static constexpr int kResetBaseTime = 42;
    static constexpr int kResetGzip = 46;
    static constexpr int kResetResumable = 47;
    // This constant and the next are values for the fields, not button tags like those above.
    static constexpr int kDefaultChunkUnits = 2048;
    static constexpr int kDefaultTimeout = 90;

    // Members left out by the caller stay null or empty. Calling an empty std::function throws
    // std::bad_function_call, so a callback has to be set before it is used.
    struct Parts {
        AQVExclusionsViewController* selection = nullptr; // its view goes into the pane
        QVOverrideOptionsViewController* overrides = nullptr;
        QWidget* history = nullptr;
        // Asks for a folder; none when cancelled.
        std::function<std::optional<QString>()> chooseFolder;
        std::function<void()> rebuildCache;
    };

    // With a null parent no QObject owns the pane, and the caller must delete it or give it a
    // parent later.
    QVCloudPrefsPane(Parts parts, QString defaultAddress, QWidget* parent = nullptr);

    void setSettings(const QVBackupSettings& settings);
    QVBackupSettings settings() const;

    // The accessors are const for the pane only: the pointers they return are not const, so a
    // caller can still change the controls.
    QVCloudScheduleBox* schedule() const { return m_schedule; }
    QTabWidget* tabs() const { return m_tabs; }
    QVResetButtons* resets() const { return m_resets; }
    QLineEdit* addressField() const { return m_address; }
    QSpinBox* downloadsField() const { return m_downloads; }
    QSpinBox* uploadsField() const { return m_uploads; }
    QSpinBox* chunkField() const { return m_chunk; }
    QSpinBox* timeoutField() const { return m_timeout; }
    QSpinBox* baseTimeField() const { return m_baseTime; }
    QLabel* baseTimeLabel() const { return m_baseTimeLabel; }
    TMSliderNeoControlSmall* loopDevicesSwitch() const { return m_loopDevices; }
    TMSliderNeoControlSmall* loopNetworkDevicesSwitch() const { return m_loopNetworkDevices; }
    TMSliderNeoControlSmall* resumableSwitch() const { return m_resumable; }
    TMSliderNeoControlSmall* gzipSwitch() const { return m_gzip; }
    QCheckBox* restoreToOrigin() const { return m_restoreToOrigin; }
    QLineEdit* restoreDestination() const { return m_restoreDestination; }
    QPushButton* browseRestore() const { return m_browseRestore; }
    QSlider* versionsSlider() const { return m_versions; }
    QSlider* deletedDaysSlider() const { return m_deletedDays; }
    QPushButton* rebuildCacheButton() const { return m_rebuildCache; }

private:
    QWidget* makeTransfers();
    QWidget* makeRestore();
    // This method and the next take no arguments, so what they act on has to come from the members
    // below.
    void showRetention();
    void restoreToOriginChanged();

    // Keeps the callbacks with the pane. Whatever they capture by reference must still exist
    // whenever they are called.
    Parts m_parts;
    QString m_defaultAddress;
    QVResetButtons* m_resets = nullptr;
    QTabWidget* m_tabs = nullptr;
    QVCloudScheduleBox* m_schedule = nullptr;
    QLineEdit* m_address = nullptr;
    QSpinBox* m_downloads = nullptr;
    QSpinBox* m_uploads = nullptr;
    QSpinBox* m_chunk = nullptr;
    QSpinBox* m_timeout = nullptr;
    QSpinBox* m_baseTime = nullptr;
    QLabel* m_baseTimeLabel = nullptr;
    TMSliderNeoControlSmall* m_loopDevices = nullptr;
    TMSliderNeoControlSmall* m_loopNetworkDevices = nullptr;
    TMSliderNeoControlSmall* m_resumable = nullptr;
    TMSliderNeoControlSmall* m_gzip = nullptr;
    QCheckBox* m_restoreToOrigin = nullptr;
    QLineEdit* m_restoreDestination = nullptr;
    QPushButton* m_browseRestore = nullptr;
    QSlider* m_versions = nullptr;
    // This label and m_deletedDaysLabel have no accessor, unlike m_baseTimeLabel, so they can be
    // renamed or replaced without touching callers.
    QLabel* m_versionsLabel = nullptr;
    QSlider* m_deletedDays = nullptr;
    QLabel* m_deletedDaysLabel = nullptr;
    QPushButton* m_rebuildCache = nullptr;
};
