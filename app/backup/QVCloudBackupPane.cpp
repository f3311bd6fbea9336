/*
 * Puts the status panel and the history table in two tabs and decides when the table reads the
 * store again: on a switch to its tab, and on the panel's state changes. withHistoryStore()
 * supplies the panel's history callbacks, so it has to be applied to the context before the panel
 * is constructed with it.
 */
#include "app/backup/QVCloudBackupPane.h"

#include "app/backup/QVBackupHistoryViewController.h"
#include "core/history/BackupSet.h"

#include <QTabWidget>
#include <QVBoxLayout>

QVCloudBackupPane::QVCloudBackupPane(QVBackupDNeoController* panel, QWidget* parent) : QWidget(parent)
{
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    // Adding the panel as a tab also hands its ownership to the tab widget.
    m_tabs->addTab(panel, QStringLiteral("Status"));
    m_history = new QVBackupHistoryViewController(m_tabs);
    m_tabs->addTab(m_history, QStringLiteral("History"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_tabs->widget(index) == m_history)
            m_history->reload();
    });
    connect(panel, &QVBackupDNeoController::stateChanged, this, [this](const BackupStatusViewState& state) {
        // A finished pass is recorded around the time the service says so:
        // read the history then, and on every refresh while it is in view.
        const bool justCompleted =
            state.view == BackupStatusView::BackupCompleted && m_lastView != BackupStatusView::BackupCompleted;
        // With the status tab in front, a run of BackupCompleted states reloads the table only at
        // the first one.
        if (justCompleted || m_tabs->currentWidget() == m_history)
            m_history->reload();
        m_lastView = state.view;
    });
}

QVBackupDNeoController::Context QVCloudBackupPane::withHistoryStore(QVBackupDNeoController::Context context)
{
    context.lastCompleted = [] {
        const BackupSetRef last = BackupSet::getLastBackupSet();
        return last ? std::make_pair(last->backupset_path(), last->backupset_completed_date())
                    : std::make_pair(QString(), QDateTime());
    };
    context.hasHistoryFor = [](const QString& path) {
        const BackupSetRef last = BackupSet::getLastBackupSetwithPath(path);
        // A set without a path counts as no history.
        return last && !last->backupset_path().isEmpty();
    };
    return context;
}
