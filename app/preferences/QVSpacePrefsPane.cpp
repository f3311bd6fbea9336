/*
 * Builds the form for the file space service and the clone schedule, and moves QVSyncSettings in
 * and out of its controls. setSettings() fills the fields and settings() reads them; the reset
 * buttons only change the controls, through actions kept in m_resets. The clone box is laid out
 * here, but neither method touches it, so its group has to be loaded and read separately. The
 * cache buttons call the actions passed to the constructor.
 */
#include "QVSpacePrefsPane.h"

#include "core/util/QVNeoFileSizeFormatter.h"
#include "app/preferences/QVResetButtons.h"
#include "app/preferences/QVScheduleGroupBox.h"
#include "app/preferences/QVSettingsValues.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaximumParallel = 32;
constexpr int kMinimumChunkUnits = 64;
constexpr int kMaximumChunkUnits = 102400;
constexpr int kMinimumCacheMegabytes = 100;
constexpr int kMaximumCacheMegabytes = 1000000;
constexpr int kSizeFractionDigits = 2;
}

QVSpacePrefsPane::QVSpacePrefsPane(Actions actions, QString defaultAddress, QWidget* parent)
    : QWidget(parent), m_defaultAddress(std::move(defaultAddress))
{
    setObjectName(QStringLiteral("quarnSpaceView"));
    // Created first, as the row helpers below call make() on it; as a child of the pane it lives
    // as long as the fields its actions change.
    m_resets = new QVResetButtons(this);
    m_address = QVResetButtons::addressField(QStringLiteral("quarnSpaceApiUrl"), m_defaultAddress);
    m_downloads = QVResetButtons::numberField(QVSettingsValues::kMinimumTypedParallel, kMaximumParallel);
    m_uploads = QVResetButtons::numberField(QVSettingsValues::kMinimumTypedParallel, kMaximumParallel);
    m_chunk = QVResetButtons::numberField(kMinimumChunkUnits, kMaximumChunkUnits);
    m_chunk->setSuffix(tr(" KB"));
    m_cacheSize = QVResetButtons::numberField(kMinimumCacheMegabytes, kMaximumCacheMegabytes);
    m_cacheSize->setSuffix(tr(" MB"));
    m_resumable = new TMSliderNeoControlSmall;
    m_resumable->setObjectName(QStringLiteral("useSpaceResumable"));
    m_resumable->setAccessibleName(tr("Resumable uploads"));
    m_gzip = new TMSliderNeoControlSmall;
    m_gzip->setObjectName(QStringLiteral("useSpaceGzip"));
    m_gzip->setAccessibleName(tr("Compressed uploads"));
    m_rebuildCache = new QPushButton(tr("Rebuild Cache"));
    m_cleanCache = new QPushButton(tr("Clean Cache"));
    m_usedCache = new QLabel;
    m_usedCache->setObjectName(QStringLiteral("quarnSpaceUsedCache"));
    // The function is moved into the handler, which keeps it while the connection lasts; an empty
    // one makes the click do nothing.
    connect(m_rebuildCache, &QPushButton::clicked, this, [rebuild = std::move(actions.rebuildCache)] {
        if (rebuild)
            rebuild();
    });
    connect(m_cleanCache, &QPushButton::clicked, this, [clean = std::move(actions.cleanCache)] {
        if (clean)
            clean();
    });

    // The inner lambda runs on a later click, so it copies the pointer and the value; a reference
    // to these parameters would be dangling by then. A different tag is needed for each row, or
    // the later row's action would replace the earlier one.
    const auto number = [this](QSpinBox* field, int tag, int value) {
        return QVResetButtons::row({field, m_resets->make(tag, [field, value] { field->setValue(value); })});
    };
    const auto toggle = [this](TMSliderNeoControlSmall* control, int tag, bool value) {
        return QVResetButtons::row({control, m_resets->make(tag, [control, value] { control->setState(value); })});
    };
    auto* sync = new QGroupBox(tr("File space"));
    auto* form = new QFormLayout(sync);
    // The text is looked up at the click, unlike the fixed values that the number and switch rows
    // copy.
    form->addRow(tr("Service address:"), QVResetButtons::row({m_address, m_resets->make(kResetAddress, [this] {
                                                                  m_address->setText(m_defaultAddress);
                                                              })}));
    form->addRow(tr("Parallel downloads:"), number(m_downloads, kResetDownloads, QVSyncSettings::kDefaultParallel));
    form->addRow(tr("Parallel uploads:"), number(m_uploads, kResetUploads, QVSyncSettings::kDefaultParallel));
    form->addRow(tr("Chunk size:"), number(m_chunk, kResetChunk, kDefaultChunkUnits));
    form->addRow(tr("Resumable uploads:"), toggle(m_resumable, kResetResumable, true));
    form->addRow(tr("Compressed uploads:"), toggle(m_gzip, kResetGzip, false));
    form->addRow(tr("Cache limit:"), number(m_cacheSize, kResetCacheSize, kDefaultCacheMegabytes));
    form->addRow(tr("Cache in use:"), QVResetButtons::row({m_usedCache, m_cleanCache}));
    form->addRow(tr("Remote file list:"), QVResetButtons::row({m_rebuildCache}));

    m_clone = new QVScheduleGroupBox(tr("Clone"), QStringLiteral("clone"));
    m_clone->setObjectName(QStringLiteral("cloneView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sync);
    layout->addWidget(m_clone);
    layout->addStretch();
}

void QVSpacePrefsPane::setSettings(const QVSyncSettings& settings)
{
    m_address->setText(settings.address);
    // Puts a long address back to its beginning, since setText() leaves the cursor at the end.
    m_address->setCursorPosition(0);
    m_downloads->setValue(settings.downloads);
    m_uploads->setValue(settings.uploads);
    // Limited before the cast, since a 64-bit number too large for int would be changed by it:
    // 5000000 becomes 102400, while values under 64 are raised by the field itself.
    m_chunk->setValue(int(std::min<qint64>(settings.chunkUnits, kMaximumChunkUnits)));
    m_cacheSize->setValue(settings.cacheMegabytes);
    m_resumable->setState(settings.resumable);
    m_gzip->setState(settings.gzip);
}

void QVSpacePrefsPane::showUsedCache(quint64 bytes)
{
    QVNeoFileSizeFormatter formatter;
    formatter.setMaximumFractionDigits(kSizeFractionDigits);
    m_usedCache->setText(formatter.stringFromNumber(double(bytes)));
}

// Returns what the controls show, which can differ from what setSettings() was given: 50 downloads
// come back as 32. To find the user's edits, compare with a settings() result taken right after
// loading.
QVSyncSettings QVSpacePrefsPane::settings() const
{
    QVSyncSettings settings;
    settings.address = m_address->text().trimmed();
    settings.downloads = m_downloads->value();
    settings.uploads = m_uploads->value();
    settings.chunkUnits = m_chunk->value();
    settings.cacheMegabytes = m_cacheSize->value();
    settings.resumable = m_resumable->state();
    settings.gzip = m_gzip->state();
    return settings;
}
