/*
 * Builds the tabbed cloud backup page and carries a QVBackupSettings into its controls and out
 * again. The constructor creates the controls, so setSettings() and settings() can rely on them
 * and need to test only the optional parts the caller supplied. Signals keep the labels and the
 * restore folder's enabled state in step with the controls. The reset buttons change what is shown
 * and store nothing; the caller gets the edited values from settings(). The schedule box takes no
 * part in that exchange.
 */
#include "QVCloudPrefsPane.h"

#include "app/backup/AQVExclusionsViewController.h"
#include "app/backup/QVOverrideOptionsViewController.h"
#include "app/preferences/QVCloudScheduleBox.h"
#include "app/preferences/QVResetButtons.h"
#include "app/preferences/QVSettingsValues.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaximumParallel = 32;
// Chunk sizes are in the KB the field shows, from 64 up to 102400, which is 100 MB at 1024 KB
// each.
constexpr int kMinimumChunkUnits = 64;
constexpr int kMaximumChunkUnits = 102400;
constexpr int kMinimumTimeout = 10;
constexpr int kMaximumTimeout = 3600;

TMSliderNeoControlSmall* onOffSwitch(const QString& name, const QString& accessibleName)
{
    auto* control = new TMSliderNeoControlSmall;
    control->setObjectName(name);
    control->setAccessibleName(accessibleName);
    return control;
}

// Positions count from 1, so a table of five entries gives 1 to 5; versionCountAt() and
// deletedDaysAt() are called with these same numbers.
QSlider* positionSlider(int positions)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, positions);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

// Unlimited is a marker and not a number to print, so it is tested before the count goes into the
// text.
QString versionsText(qint64 count)
{
    return count == QVSettingsValues::kUnlimited ? QObject::tr("All versions") : QObject::tr("%1 versions").arg(count);
}

QString deletedDaysText(qint64 days)
{
    if (days == QVSettingsValues::kUnlimited)
        return QObject::tr("Forever");
    return days == 1 ? QObject::tr("1 day") : QObject::tr("%1 days").arg(days);
}

// Keeps the content at the top by letting a stretch take the spare height; there is no scroll
// area. The layout makes the page the parent of the content, and the tab widget then takes the
// page over.
QWidget* scrolled(QWidget* content)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(content);
    layout->addStretch();
    return page;
}

} // namespace

QVCloudPrefsPane::QVCloudPrefsPane(Parts parts, QString defaultAddress, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts)), m_defaultAddress(std::move(defaultAddress))
{
    setObjectName(QStringLiteral("cloudBackupView"));
    // Has to exist before makeTransfers() runs, which asks it for a reset button on each row.
    m_resets = new QVResetButtons(this);
    m_tabs = new QTabWidget;
    m_schedule = new QVCloudScheduleBox;
    m_tabs->addTab(scrolled(m_schedule), tr("Schedule"));
    // A part the caller left out gets no tab, so the positions of later tabs shift and cannot
    // serve as fixed indexes.
    if (m_parts.selection)
        m_tabs->addTab(m_parts.selection->view(), tr("Folders"));
    m_tabs->addTab(scrolled(makeTransfers()), tr("Transfers"));
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    m_tabs->addTab(scrolled(makeRestore()), tr("Restore && Versions"));
    if (m_parts.overrides)
        m_tabs->addTab(m_parts.overrides, tr("Upload Override"));
    if (m_parts.history)
        m_tabs->addTab(m_parts.history, tr("History"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
}

QWidget* QVCloudPrefsPane::makeTransfers()
{
    m_address = QVResetButtons::addressField(QStringLiteral("cloudDefaultApi"), m_defaultAddress);
    m_downloads = QVResetButtons::numberField(QVSettingsValues::kMinimumTypedParallel, kMaximumParallel);
    m_uploads = QVResetButtons::numberField(QVSettingsValues::kMinimumTypedParallel, kMaximumParallel);
    m_chunk = QVResetButtons::numberField(kMinimumChunkUnits, kMaximumChunkUnits);
    m_chunk->setSuffix(tr(" KB"));
    m_timeout = QVResetButtons::numberField(kMinimumTimeout, kMaximumTimeout);
    m_timeout->setSuffix(tr(" s"));
    m_baseTime = QVResetButtons::numberField(QVSettingsValues::kMinimumBaseMinutes, QVSettingsValues::kMaximumBaseMinutes);
    m_baseTime->setSuffix(tr(" min"));
    m_baseTimeLabel = new QLabel;
    m_loopDevices = onOffSwitch(QStringLiteral("loopDevicsOnOffSlider"), tr("Back up local devices in a loop"));
    m_loopNetworkDevices =
        onOffSwitch(QStringLiteral("loopNetDevicsOnOffSlider"), tr("Back up network devices in a loop"));
    m_resumable = onOffSwitch(QStringLiteral("useResumable"), tr("Resumable uploads"));
    m_gzip = onOffSwitch(QStringLiteral("useGzip"), tr("Compressed uploads"));
    connect(m_baseTime, &QSpinBox::valueChanged, this,
            [this](int minutes) { m_baseTimeLabel->setText(QVSettingsValues::baseTimeText(minutes)); });
    // The signal above comes only when the value changes, so the first text is set by hand.
    m_baseTimeLabel->setText(QVSettingsValues::baseTimeText(m_baseTime->value()));

    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    form->addRow(tr("Service address:"), QVResetButtons::row({m_address, m_resets->make(kResetAddress, [this] {
                                                                  m_address->setText(m_defaultAddress);
                                                              })}));
    // The field and the value are captured by copy, since the button is clicked long after this
    // helper has returned.
    const auto number = [this](QSpinBox* field, int tag, int value) {
        return QVResetButtons::row({field, m_resets->make(tag, [field, value] { field->setValue(value); })});
    };
    const auto toggle = [this](TMSliderNeoControlSmall* control, int tag, bool value) {
        return QVResetButtons::row({control, m_resets->make(tag, [control, value] { control->setState(value); })});
    };
    form->addRow(tr("Parallel downloads:"), number(m_downloads, kResetDownloads, QVBackupSettings::kDefaultParallel));
    form->addRow(tr("Parallel uploads:"), number(m_uploads, kResetUploads, QVBackupSettings::kDefaultParallel));
    form->addRow(tr("Chunk size:"), number(m_chunk, kResetChunk, kDefaultChunkUnits));
    form->addRow(tr("Chunk time-out:"), number(m_timeout, kResetTimeout, kDefaultTimeout));
    form->addRow(tr("Pause between passes:"),
                 QVResetButtons::row({m_baseTime, m_baseTimeLabel, m_resets->make(kResetBaseTime, [this] {
                                          m_baseTime->setValue(QVBackupSettings::kDefaultBaseMinutes);
                                      })}));
    form->addRow(tr("Local devices in a loop:"), toggle(m_loopDevices, kResetLoopDevices, true));
    form->addRow(tr("Network devices in a loop:"), toggle(m_loopNetworkDevices, kResetLoopNetworkDevices, true));
    form->addRow(tr("Resumable uploads:"), toggle(m_resumable, kResetResumable, true));
    form->addRow(tr("Compressed uploads:"), toggle(m_gzip, kResetGzip, false));
    return box;
}

QWidget* QVCloudPrefsPane::makeRestore()
{
    m_restoreToOrigin = new QCheckBox(tr("Restore files to where they were backed up from"));
    m_restoreDestination = new QLineEdit;
    m_restoreDestination->setObjectName(QStringLiteral("cloudRestoreDestination"));
    m_browseRestore = new QPushButton(tr("Choose…"));
    // The range comes from the size of the table, so adding an entry there lengthens the slider
    // without a change here.
    m_versions = positionSlider(int(QVSettingsValues::versionCounts().size()));
    m_versionsLabel = new QLabel;
    m_deletedDays = positionSlider(int(QVSettingsValues::deletedFileDays().size()));
    m_deletedDaysLabel = new QLabel;
    m_rebuildCache = new QPushButton(tr("Rebuild Cache"));
    m_rebuildCache->setObjectName(QStringLiteral("cloudButtonRebuildCache"));
    connect(m_restoreToOrigin, &QCheckBox::toggled, this, &QVCloudPrefsPane::restoreToOriginChanged);
    connect(m_browseRestore, &QPushButton::clicked, this, [this] {
        // Without a chooser the click does nothing, and a missing or empty answer leaves the
        // folder already in the field alone.
        if (!m_parts.chooseFolder)
            return;
        if (const std::optional<QString> folder = m_parts.chooseFolder(); folder && !folder->isEmpty())
            m_restoreDestination->setText(*folder);
    });
    // Both sliders share one slot that rewrites both labels, so the sliders and labels are all
    // created before these connections are made.
    connect(m_versions, &QSlider::valueChanged, this, &QVCloudPrefsPane::showRetention);
    connect(m_deletedDays, &QSlider::valueChanged, this, &QVCloudPrefsPane::showRetention);
    connect(m_rebuildCache, &QPushButton::clicked, this, [this] {
        if (m_parts.rebuildCache)
            m_parts.rebuildCache();
    });

    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    form->addRow(m_restoreToOrigin);
    form->addRow(tr("Restore into:"), QVResetButtons::row({m_restoreDestination, m_browseRestore}));
    form->addRow(tr("Versions kept:"), QVResetButtons::row({m_versions, m_versionsLabel}));
    form->addRow(tr("Keep deleted files:"), QVResetButtons::row({m_deletedDays, m_deletedDaysLabel}));
    form->addRow(tr("Remote file list:"), QVResetButtons::row({m_rebuildCache}));
    // The sliders got their range before they were connected, so no signal has filled the labels
    // yet and this first call does it.
    showRetention();
    return box;
}

void QVCloudPrefsPane::showRetention()
{
    m_versionsLabel->setText(versionsText(QVSettingsValues::versionCountAt(m_versions->value())));
    m_deletedDaysLabel->setText(deletedDaysText(QVSettingsValues::deletedDaysAt(m_deletedDays->value())));
}

// Greys out the folder without clearing it: the text is still there when the box is unticked, and
// settings() returns it either way.
void QVCloudPrefsPane::restoreToOriginChanged()
{
    const bool toOrigin = m_restoreToOrigin->isChecked();
    m_restoreDestination->setEnabled(!toOrigin);
    m_browseRestore->setEnabled(!toOrigin);
}

// The inclusions and exclusions are not shown from here; settings() asks the selection part for
// them, so that part has to be filled separately.
void QVCloudPrefsPane::setSettings(const QVBackupSettings& settings)
{
    m_address->setText(settings.address);
    // setText() leaves the cursor at the end, which would scroll the start of a long address out
    // of view.
    m_address->setCursorPosition(0);
    m_downloads->setValue(settings.downloads);
    m_uploads->setValue(settings.uploads);
    // The limit is applied in 64 bits before the cast: 5000000000 units become 102400, while a
    // direct cast to int would lose the upper bits.
    m_chunk->setValue(int(std::min<qint64>(settings.chunkUnits, kMaximumChunkUnits)));
    m_timeout->setValue(int(std::min<qint64>(settings.uploadTimeout, kMaximumTimeout)));
    m_baseTime->setValue(settings.baseMinutes);
    m_loopDevices->setState(settings.loopDevices);
    m_loopNetworkDevices->setState(settings.loopNetworkDevices);
    m_resumable->setState(settings.resumable);
    m_gzip->setState(settings.gzip);
    m_restoreToOrigin->setChecked(settings.restoreToOrigin);
    // setChecked() sends its signal only on a change. When the box already has the loaded state
    // the slot would not run, so it is called directly to bring the folder field and its button in
    // line.
    restoreToOriginChanged();
    m_restoreDestination->setText(settings.restoreDestination);
    m_versions->setValue(settings.versionPosition);
    m_deletedDays->setValue(settings.deletedDaysPosition);
    if (QVOverrideOptionsViewController* overrides = m_parts.overrides) {
        overrides->setOverrideEnable(settings.overrideOn);
        overrides->setOverride_upload(settings.overrideUpload);
        overrides->setSpecWords(settings.overrideWords);
    }
}

QVBackupSettings QVCloudPrefsPane::settings() const
{
    QVBackupSettings settings;
    // Blanks at either end, as pasted text often has, are cut so that they do not make the address
    // differ from the loaded one.
    settings.address = m_address->text().trimmed();
    settings.downloads = m_downloads->value();
    settings.uploads = m_uploads->value();
    settings.chunkUnits = m_chunk->value();
    settings.uploadTimeout = m_timeout->value();
    settings.baseMinutes = m_baseTime->value();
    settings.loopDevices = m_loopDevices->state();
    settings.loopNetworkDevices = m_loopNetworkDevices->state();
    settings.resumable = m_resumable->state();
    settings.gzip = m_gzip->state();
    settings.restoreToOrigin = m_restoreToOrigin->isChecked();
    settings.restoreDestination = m_restoreDestination->text();
    settings.versionPosition = m_versions->value();
    settings.deletedDaysPosition = m_deletedDays->value();
    // Without this part the struct's defaults stay: override on, upload 2 and no words. The
    // value_or() calls give the same defaults when the part has no answer.
    if (const QVOverrideOptionsViewController* overrides = m_parts.overrides) {
        settings.overrideOn = overrides->overrideEnable().value_or(true);
        settings.overrideUpload = overrides->override_upload().value_or(QVBackupSettings::kDefaultOverrideUpload);
        settings.overrideWords = overrides->specPathList();
    }
    // Both lists are handed over to be filled; with no selection part they stay empty.
    if (m_parts.selection)
        m_parts.selection->getInclusions(settings.inclusions, settings.exclusions);
    return settings;
}
