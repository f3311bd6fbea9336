/*
 * Shows the sync service's settings as form controls and gives them back as one value.
 * setSettings() fills the controls from a QVSyncSettings and settings() collects them again, so
 * the owner can compare the result with the loaded value and write only the differences. The work
 * on the cache comes in as callbacks, and its used size is passed in through showUsedCache().
 */
#pragma once

#include "app/preferences/QVSyncSettings.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVResetButtons;
class QVScheduleGroupBox;
class TMSliderNeoControlSmall;

// The file-space pane of the preferences window: the sync service's transfer
// settings and address, the file-space cache limit, and below them the clone
// schedule.
class QVSpacePrefsPane : public QWidget {
    Q_OBJECT
public:
    // Tags of the reset buttons.
    static constexpr int kResetCacheSize = 21;
    static constexpr int kResetAddress = 22;
    // 23 is passed over because the general pane's address has it. The window's defaultValue()
    // looks up one tag across all panes, so a new tag must not repeat one from another pane.
    static constexpr int kResetResumable = 24;
    static constexpr int kResetGzip = 25;
    static constexpr int kResetDownloads = 35;
    static constexpr int kResetUploads = 36;
    static constexpr int kResetChunk = 37;
    // In thousands of bytes, like the chunk field: 2048 stands for 2048000 stored bytes.
    static constexpr int kDefaultChunkUnits = 2048;
    // Must stay equal to the fallback in QVSyncSettings::fromStored(), or a reset would show
    // another limit than a profile with none stored.
    static constexpr int kDefaultCacheMegabytes = 1000;

    struct Actions {
        std::function<void()> rebuildCache;
        std::function<void()> cleanCache;
    };

    QVSpacePrefsPane(Actions actions, QString defaultAddress, QWidget* parent = nullptr);

    void setSettings(const QVSyncSettings& settings);
    QVSyncSettings settings() const;
    // The bytes the cache takes now.
    void showUsedCache(quint64 bytes);

    QVScheduleGroupBox* cloneSchedule() const { return m_clone; }
    QVResetButtons* resets() const { return m_resets; }
    QLineEdit* addressField() const { return m_address; }
    QSpinBox* downloadsField() const { return m_downloads; }
    QSpinBox* uploadsField() const { return m_uploads; }
    QSpinBox* chunkField() const { return m_chunk; }
    QSpinBox* cacheSizeField() const { return m_cacheSize; }
    TMSliderNeoControlSmall* resumableSwitch() const { return m_resumable; }
    TMSliderNeoControlSmall* gzipSwitch() const { return m_gzip; }
    QPushButton* rebuildCacheButton() const { return m_rebuildCache; }
    QPushButton* cleanCacheButton() const { return m_cleanCache; }
    QLabel* usedCacheLabel() const { return m_usedCache; }

private:
    QString m_defaultAddress;
    QVResetButtons* m_resets = nullptr;
    QLineEdit* m_address = nullptr;
    QSpinBox* m_downloads = nullptr;
    QSpinBox* m_uploads = nullptr;
    QSpinBox* m_chunk = nullptr;
    QSpinBox* m_cacheSize = nullptr;
    TMSliderNeoControlSmall* m_resumable = nullptr;
    TMSliderNeoControlSmall* m_gzip = nullptr;
    QPushButton* m_rebuildCache = nullptr;
    QPushButton* m_cleanCache = nullptr;
    QLabel* m_usedCache = nullptr;
    QVScheduleGroupBox* m_clone = nullptr;
};
