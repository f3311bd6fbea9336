/*
 * Captures the preferences window row by row, and the separate general pane, over settings stored
 * just beforehand. A fixture tree supplies the folders, storeFixture() fills the settings domain
 * and the schedule file, and NoServices takes the place of the running services so that actions in
 * the window have no effect. The settings must be stored before the window is built, so that it
 * finds them whenever it reads. A single window serves all its rows and tabs, which are selected
 * in turn between captures.
 */
#include "app/screenshots/PreferencesScreenshots.h"
#include "app/screenshots/SelectionScreenshots.h"

#include "app/backup/tests/SelectionFixtureTree.h"
#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QRScheduleConfig.h"
#include "app/preferences/QVCloudPrefsPane.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "app/preferences/QVPreferencesServices.h"
#include "app/preferences/QVQuarnPreferencesNeo.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"
#include "platform/settings/SettingsDomain.h"

#include <QDir>
#include <QTabWidget>

namespace {

class NoServices : public QVPreferencesServices {
public:
    void setDebugLog(bool) override {}
    void restartBackup() override {}
    void restartSync() override {}
    void registerBackupInfo() override {}
    void rebuildCache(const QString&) override {}
    void resumeBackup() override {}
    void updateNotificationTimer() override {}
    void setSpaceCacheLimit(qint64) override {}
    // Calls back before it returns, so the size is known without running the event loop. 734003200
    // is 700 * 1024 * 1024.
    void spaceCacheSize(std::function<void(quint64)> done) override { done(quint64(734003200)); }
    void cleanSpaceCache(std::function<void(quint64)> done) override { done(0); }
};

void storeFixture(platform::SettingsDomain& domain, const SelectionFixtureTree& tree)
{
    using namespace settingscontract;
    const QString documents = tree.path(QStringLiteral("home/ann/Documents"));
    // The inserts go through one update() call; each replaces its key in the map and leaves other
    // keys as they are. The backed-up path is mapped to itself.
    domain.update([&](QVariantMap& d) {
        d.insert(kApiUrlKey, QStringLiteral("https://vask-api.veltranic.com:443"));
        d.insert(QStringLiteral("NotificationSettings"),
                 QVariantMap{{"emails", QStringList{"ann@example.com"}}, {"schedulerState", true},
                             {"notificationOptions", QVariantList{"completed", QVariantMap{{"reached", "90"}}}},
                             {"schedulerType", "weekly"}, {"schedulerStartTime", "2026-12-14 09:00:00"}});
        d.insert(backupcontract::kSettingsKey,
                 QVariantMap{{backupcontract::kUrlKey, QStringLiteral("https://vask-api.veltranic.com:443")},
                             {kMaxParallelUploadKey, 10}, {kMaxParallelDownloadKey, 10}, {kChunkSizeKey, 2048000},
                             {preferencekeys::kBaseTime, 900}, {preferencekeys::kUploadTimeout, 90},
                             {backupcontract::kMaxVersionNumKey, 20}, {backupcontract::kLocalDeleteDaysKey, 30},
                             {backupcontract::kBackuppedPathsKey, QVariantMap{{documents, documents}}}});
        d.insert(synccontract::kSettingsKey,
                 QVariantMap{{synccontract::kUrlKey, QStringLiteral("https://vask-api.veltranic.com:443")},
                             {kMaxParallelUploadKey, 5}, {kMaxParallelDownloadKey, 5}, {kChunkSizeKey, 2048000}});
    });
    // The schedule is kept outside the domain, in the file whose path is also handed to the window
    // as scheduleFile.
    QRScheduleConfig schedule;
    schedule.setValue(schedulekeys::kCloudBackupsOn, true);
    schedule.setValue(schedulekeys::kCloneBackupsOn, true);
    schedule.saveToFile(QRScheduleConfig::filePath());
}

} // namespace

void writePreferencesScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme)
{
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    SelectionFixtureTree tree;
    // Without a usable tree the function ends before it touches the settings, and the writer
    // records no failure.
    if (!tree.isValid())
        return;
    platform::SettingsDomain domain(platform::kQuarnDomain);
    storeFixture(domain, tree);
    NoServices services;
    // The dependencies hold plain pointers to the domain and the services, and the functions from
    // fixtureEditor() refer to the tree. All three are declared before the window and so are
    // destroyed after it; keep that order.
    QVPreferencesNeoController::Dependencies deps;
    deps.domain = &domain;
    deps.services = &services;
    deps.defaultAddress = QStringLiteral("https://vask-api.veltranic.com:443");
    deps.scheduleFile = QRScheduleConfig::filePath();
    deps.selection = fixtureEditor(tree, false);
    deps.post = [](const QString&, const QString&) {};
    QVPreferencesNeoController window(deps);
    // Takes the larger value in each direction: a hint of 800 x 700 would give 900 x 700.
    window.resize(window.sizeHint().expandedTo(QSize(900, 640)));
    writer.write(QStringLiteral("preferences-general") + suffix, &window);
    window.selectRow(QVPreferencesNeoController::CloudRow);
    QTabWidget* tabs = window.cloudPane()->tabs();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // The file name comes from the visible tab title, without its shortcut mark: "&Upload
        // Speed" would become "upload-speed". Renaming a tab therefore renames its picture.
        const QString name = tabs->tabText(tab).toLower().remove(QLatin1Char('&')).replace(QLatin1Char(' '), QLatin1Char('-'));
        writer.write(QStringLiteral("preferences-cloud-") + name + suffix, &window);
    }
    window.selectRow(QVPreferencesNeoController::SpaceRow);
    writer.write(QStringLiteral("preferences-space") + suffix, &window);
    window.hide();

    QVQuarnPreferencesNeo pane(QStringLiteral("1.0"), QStringLiteral("59200"));
    writer.write(QStringLiteral("general-pane") + suffix, &pane);
}
