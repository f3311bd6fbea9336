/*
 * Builds the window, fills its panes and writes back what was edited. loadPreferences() keeps a
 * copy of each form as the baseline, and the save methods compare the panes with it to find the
 * edits. savePreferences() runs problem() over all panes before the first write, so the later
 * steps can compute the same edits without asking for refusals again. Restarts are put off by a
 * timer that does not depend on the window, so the services object has to outlive it.
 */
#include "QVPreferencesNeoController.h"

#include "app/backup/QVBackupHistoryViewController.h"
#include "app/backup/QVOverrideOptionsViewController.h"
#include "app/menu/QVPreferencesNeoTable.h"
#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QVCloudPrefsPane.h"
#include "app/preferences/QVCloudScheduleBox.h"
#include "app/preferences/QVGeneralPrefsPane.h"
#include "app/preferences/QVNotificationBox.h"
#include "app/preferences/QVPreferencesServices.h"
#include "app/preferences/QVResetButtons.h"
#include "app/preferences/QVScheduleGroupBox.h"
#include "app/preferences/QVSettingsEdits.h"
#include "app/preferences/QVSpacePrefsPane.h"
#include "app/reports/NotificationSettingsKeys.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

using namespace preferencekeys;

namespace {

struct MenuRow {
    const char* title;
    const char* subtitle;
    const char* icon;
};
// The order must match both the Row values and the order in which the panes join the stack,
// because a row number is used directly as a stack index. Titles stay untranslated here and go
// through tr() in buildMenu().
const MenuRow kMenuRows[] = {
    {QT_TRANSLATE_NOOP("QVPreferencesNeoController", "QuarnDrive"),
     QT_TRANSLATE_NOOP("QVPreferencesNeoController", "General Preferences"), ":/menu/icons/menu-prefs.svg"},
    {QT_TRANSLATE_NOOP("QVPreferencesNeoController", "Cloud Backup"),
     QT_TRANSLATE_NOOP("QVPreferencesNeoController", "Back up and restore from the cloud"),
     ":/menu/icons/menu-cloud.svg"},
    {QT_TRANSLATE_NOOP("QVPreferencesNeoController", "Space"),
     QT_TRANSLATE_NOOP("QVPreferencesNeoController", "Keep your files in the cloud"), ":/menu/icons/menu-space.svg"},
};
constexpr int kMenuWidth = 270;
const QString kCloudCache = QStringLiteral("cloud");
const QString kSpaceCache = QStringLiteral("space");
const QString kAddressField = QStringLiteral("service address");

} // namespace

QVPreferencesNeoController::QVPreferencesNeoController(Dependencies dependencies, QWidget* parent)
    : QDialog(parent), m_deps(std::move(dependencies))
{
    // Both are used without further checks from here on.
    Q_ASSERT(m_deps.domain && m_deps.services);
    setObjectName(QStringLiteral("QVPreferencesNeoController"));
    setWindowTitle(tr("QuarnDrive Vask Preferences"));
    setWindowModality(Qt::ApplicationModal);
    m_main = std::make_unique<QVMainSettings>(*m_deps.domain, m_deps.defaultAddress);
    if (m_deps.selection)
        m_selection = std::make_unique<AQVExclusionsViewController>(*m_deps.selection);
    m_overrides = new QVOverrideOptionsViewController;
    if (m_deps.withHistory)
        m_history = new QVBackupHistoryViewController;

    m_general = new QVGeneralPrefsPane(m_deps.defaultAddress);
    QVCloudPrefsPane::Parts parts;
    parts.selection = m_selection.get();
    parts.overrides = m_overrides;
    parts.history = m_history;
    parts.chooseFolder = [this] { return chooseFolder(); };
    parts.rebuildCache = [this] { m_deps.services->rebuildCache(kCloudCache); };
    m_cloud = new QVCloudPrefsPane(parts, m_deps.defaultAddress);
    QVSpacePrefsPane::Actions space;
    space.rebuildCache = [this] { m_deps.services->rebuildCache(kSpaceCache); };
    // usedCacheShown() is called inside the action, not here: m_space is still null at this point,
    // and a callback made now would show nothing.
    space.cleanCache = [this] { m_deps.services->cleanSpaceCache(usedCacheShown()); };
    m_space = new QVSpacePrefsPane(space, m_deps.defaultAddress);
    m_box = new QStackedWidget;
    m_box->setObjectName(QStringLiteral("boxPreferences"));
    // The stack index has to equal the menu row: general 0, cloud 1, space 2.
    m_box->addWidget(m_general);
    m_box->addWidget(m_cloud);
    m_box->addWidget(m_space);

    buildMenu();
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QVPreferencesNeoController::savePreferences);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QVPreferencesNeoController::reject);

    auto* panes = new QHBoxLayout;
    panes->addWidget(m_menu);
    panes->addWidget(m_box, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addWidget(m_buttons);
    // Needs every pane in place, as it both writes to them and reads them back. The first row is
    // selected afterwards, through the connection made in buildMenu().
    loadPreferences();
    selectRow(GeneralRow);
}

QVPreferencesNeoController::~QVPreferencesNeoController() = default;

void QVPreferencesNeoController::buildMenu()
{
    m_menu = new QVPreferencesNeoTable;
    m_menu->setObjectName(QStringLiteral("menuTableView"));
    m_menuModel = new QStandardItemModel(this);
    for (const MenuRow& row : kMenuRows) {
        auto* item = new QStandardItem(QIcon(QString::fromLatin1(row.icon)), tr(row.title));
        item->setData(tr(row.subtitle), QVPreferencesNeoCell::SubtitleRole);
        item->setEditable(false);
        m_menuModel->appendRow(item);
    }
    m_menu->setModel(m_menuModel);
    m_menu->setFixedWidth(kMenuWidth);
    m_menu->horizontalHeader()->setStretchLastSection(true);
    m_menu->resizeRowsToContents();
    // setModel() gives the view a new selection model, so this connection has to come after it;
    // one made earlier would listen to a model no longer in use.
    connect(m_menu->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // No selected row leaves the pane shown.
                if (current.isValid())
                    m_box->setCurrentIndex(current.row());
            });
}

void QVPreferencesNeoController::selectRow(int row)
{
    // Making the row current fires the handler from buildMenu(), which switches the pane. A row
    // outside the model, such as 7, gives an invalid index and leaves the shown pane as it is.
    m_menu->setCurrentIndex(m_menuModel->index(row, 0));
}

bool QVPreferencesNeoController::defaultValue(int tag)
{
    // The panes are tried in turn and the first that knows the tag ends the search, so a tag used
    // in two panes would reach only the earlier one.
    return m_general->resets()->reset(tag) || m_cloud->resets()->reset(tag) || m_space->resets()->reset(tag);
}

void QVPreferencesNeoController::loadPreferences()
{
    const QDateTime now = m_deps.now();
    m_loadedGeneral = m_main->loadGeneral();
    m_general->setGeneral(m_loadedGeneral);
    // The baseline is read back from the pane rather than kept as loaded. If a control shows a
    // stored value in another form, an untouched field still equals its baseline and is not saved
    // as an edit. The sync and backup baselines are taken the same way.
    m_loadedGeneral = m_general->general();

    // Starts from what the pane shows, because load() only lays the stored keys over it; a fresh
    // object would lose the values of controls whose keys are missing.
    QVNotificationSettings reports = m_general->notifications()->settings();
    reports.load(m_deps.domain->subDictionary(notificationkeys::kSettingsKey), now);
    m_general->notifications()->setSettings(reports);

    // One file feeds two panes: the cloud pane shows the schedule and the space pane its clone
    // group. This baseline is kept as read from the file, since saveSchedule() builds the new
    // schedule on top of it.
    m_loadedSchedule = QVScheduleSettings::fromConfig(QRScheduleConfig::load(m_deps.scheduleFile));
    m_cloud->schedule()->setSettings(m_loadedSchedule);
    m_space->cloneSchedule()->setGroup(m_loadedSchedule.clone);

    m_space->setSettings(QVSyncSettings::fromStored(m_deps.domain->subDictionary(synccontract::kSettingsKey),
                                                    m_deps.domain->subDictionary(kSpaceSettings),
                                                    m_deps.defaultAddress));
    m_loadedSync = m_space->settings();
    // The size arrives later through the event loop, so the window does not wait for the cache to
    // be measured.
    m_deps.services->spaceCacheSize(usedCacheShown());
    m_cloud->setSettings(
        QVBackupSettings::fromStored(m_deps.domain->subDictionary(backupcontract::kSettingsKey), m_deps.defaultAddress));
    m_loadedBackup = m_cloud->settings();
    QV_LOG("LoadPreference");
}

// Makes a trial run of the edits and throws them away, keeping only the refusal text. The first
// refusal wins, in the order general, reports, space, cloud, so the user sees one message at a
// time.
QString QVPreferencesNeoController::problem() const
{
    QVSettingsEdits general;
    QString refused;
    general.putAddress(settingscontract::kApiUrlKey, m_general->general().apiAddress, m_loadedGeneral.apiAddress,
                       m_deps.defaultAddress, kAddressField, &refused);
    if (!refused.isEmpty())
        return refused;
    if (const QString reports = m_general->notifications()->settings().problem(); !reports.isEmpty())
        return reports;
    m_space->settings().edits(m_loadedSync, m_deps.defaultAddress, &refused);
    if (!refused.isEmpty())
        return refused;
    m_cloud->settings().edits(m_loadedBackup, m_deps.defaultAddress, &refused);
    return refused;
}

bool QVPreferencesNeoController::savePreferences()
{
    // Has to come before any save method: they write to separate places, and a refusal found
    // halfway would leave some panes stored and others not.
    if (const QString refused = problem(); !refused.isEmpty()) {
        warn(refused);
        return false;
    }
    saveGeneral();
    saveNotifications();
    saveSchedule();
    saveSync();
    saveBackup();
    // Sent on every save, changed or not. The restarts requested above wait for their delay, so
    // this goes out first.
    m_deps.services->setDebugLog(m_general->general().debugLog);
    QV_LOG("Clicked Save Button on Preferences Pane");
    accept();
    return true;
}

void QVPreferencesNeoController::saveGeneral()
{
    const QVMainSettings::General general = m_general->general();
    QVSettingsEdits edits;
    // No refusal text is asked for, because problem() has already passed this same address.
    edits.putAddress(settingscontract::kApiUrlKey, general.apiAddress, m_loadedGeneral.apiAddress,
                     m_deps.defaultAddress, kAddressField, nullptr);
    // Compared as a switch but handed over as the integer 1 or 0.
    edits.put(settingscontract::kDebugLogKey, general.debugLog, m_loadedGeneral.debugLog,
              qlonglong(general.debugLog ? 1 : 0));
    if (edits.entries().isEmpty())
        return;
    // Inserts just the edited keys into the dictionary as it is at this moment, not as it was when
    // the window loaded.
    m_deps.domain->update([&](QVariantMap& domain) { domain.insert(edits.entries()); });
    // The key is present only when the address was edited, so saving just the debug switch does
    // not announce an address.
    const QVariant address = edits.entries().value(settingscontract::kApiUrlKey);
    if (address.isValid() && m_deps.apiAddressChanged)
        m_deps.apiAddressChanged(QUrl(address.toString()));
}

void QVPreferencesNeoController::saveNotifications()
{
    // Written on every save, even with nothing edited, since the next report time is worked out
    // from the current time. The timer is told only after the store, because it reads the stored
    // dictionary.
    const QVariantMap reports = m_general->notifications()->settings().toDictionary(m_deps.now());
    m_deps.domain->update([&](QVariantMap& domain) { domain.insert(notificationkeys::kSettingsKey, reports); });
    m_deps.services->updateNotificationTimer();
}

void QVPreferencesNeoController::saveSchedule()
{
    // Starts from the loaded schedule so that parts neither pane edits are kept; the cloud pane's
    // values and then the clone group are laid over it.
    QVScheduleSettings schedule = m_loadedSchedule;
    m_cloud->schedule()->applyTo(schedule);
    schedule.clone = m_space->cloneSchedule()->group();
    const QVScheduleSettings::SaveResult saved = schedule.save(m_deps.scheduleFile);
    if (!saved.written)
        QV_LOG("The schedule file could not be written");
    QVScheduleNotices(m_deps.post ? m_deps.post : QVScheduleNotices::busPost()).announce(saved);
    // Resumes the backup only when this very save turned the cloud schedule off, and not while the
    // first-installation flag is set. A missing flag reads as false and so allows it.
    if (saved.cloudTurnedOff && !m_deps.domain->value(kFirstInstallation).toBool())
        m_deps.services->resumeBackup();
}

void QVPreferencesNeoController::saveSync()
{
    const QVSyncSettings sync = m_space->settings();
    // The cache limit takes its own path through the services, apart from the dictionary edits
    // below. Going from 500 to 800 megabytes passes on 800; an unchanged limit makes no call.
    if (sync.cacheMegabytes != m_loadedSync.cacheMegabytes)
        m_deps.services->setSpaceCacheLimit(sync.cacheMegabytes);
    const QVariantMap edits = sync.edits(m_loadedSync, m_deps.defaultAddress, nullptr);
    bool changed = false;
    // A restart needs an edit, a successful write and a reported change, so saving an untouched
    // pane does not interrupt the service.
    if (!edits.isEmpty() && m_main->writeServiceSettings(synccontract::kSettingsKey, edits, &changed) && changed)
        restartLater(&QVPreferencesServices::restartSync);
}

void QVPreferencesNeoController::saveBackup()
{
    const QVariantMap edits = m_cloud->settings().edits(m_loadedBackup, m_deps.defaultAddress, nullptr);
    bool changed = false;
    if (!edits.isEmpty() && m_main->writeServiceSettings(backupcontract::kSettingsKey, edits, &changed) && changed) {
        restartLater(&QVPreferencesServices::restartBackup);
        // Logs the names of the edited keys, not their values.
        QV_LOG("Backup Preferences Saved: %s", qPrintable(QStringList(edits.keys()).join(QStringLiteral(", "))));
    }
    // Runs on every save, whether or not a backup key was edited, as cancelPreferences() does too.
    if (m_selection)
        m_selection->close();
    // Also on every save, and called at once, so ahead of any delayed backup restart.
    m_deps.services->registerBackupInfo();
}

std::function<void(quint64)> QVPreferencesNeoController::usedCacheShown()
{
    // The answer may come after the window has gone.
    return [pane = QPointer<QVSpacePrefsPane>(m_space)](quint64 bytes) {
        if (pane)
            pane->showUsedCache(bytes);
    };
}

void QVPreferencesNeoController::restartLater(void (QVPreferencesServices::*restart)())
{
    // After the window has gone and the debug switch has reached the running service.
    QVPreferencesServices* services = m_deps.services;
    // The application is the timer's context and only the services pointer is captured, so the
    // restart still happens if this window is deleted within the delay, 300 ms by default.
    QTimer::singleShot(m_deps.restartDelay, qApp, [services, restart] { (services->*restart)(); });
}

void QVPreferencesNeoController::cancelPreferences()
{
    QV_LOG("Clicked Cancel Button on Preferences Pane");
    if (m_selection)
        m_selection->close();
    // The base version is named on purpose: plain reject() would come back here through the
    // override and never end.
    QDialog::reject();
}

// QDialog sends Escape and the window's close button here as well, so every way of dismissing the
// window runs the same cleanup.
void QVPreferencesNeoController::reject()
{
    cancelPreferences();
}

void QVPreferencesNeoController::warn(const QString& text)
{
    if (m_deps.warn) {
        m_deps.warn(text);
        return;
    }
    // Blocks until the user answers; the handler above replaces it entirely when one is set.
    QMessageBox::warning(this, windowTitle(), text);
}

std::optional<QString> QVPreferencesNeoController::chooseFolder()
{
    if (m_deps.chooseFolder)
        return m_deps.chooseFolder();
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a Folder"));
    // The dialog returns an empty string when cancelled, which becomes "no folder" so callers need
    // not test for an empty path.
    return folder.isEmpty() ? std::nullopt : std::optional(folder);
}
