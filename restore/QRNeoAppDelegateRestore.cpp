// The restore run: the selection, the destination sheet, the requests to the
// service, the status poll's progress and Stop.
#include "restore/QRNeoAppDelegate.h"

#include "interfaces/BackupContract.h"
#include "platform/log/Log.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRNeoRestoreController.h"
#include "restore/QRNeoVersionsViewController.h"

#include <QLabel>
#include <QtConcurrent/QtConcurrentRun>

using restorerequests::Request;

// Gathers what to restore and opens the destination sheet; the sheet's end leads to
// confirmRestore(), which has the requests built, and sendRequests() hands them to the performer.
// With the versions list shown, the versions picked there count, otherwise the selection of the
// visible view. While a sheet exists, another call does nothing. Progress comes separately,
// through pollStatus() and showStatus().
void QRNeoAppDelegate::restoreAction()
{
    if (!m_snapshot || m_restoreController)
        return;
    const auto& c = m_window.controls();
    QStringList selection;
    QString versionsFile;
    std::vector<restorerequests::SelectedVersion> versions;
    if (m_window.versionsShown()) {
        versionsFile = c.versionsView->versionsForFilepath();
        versions = c.versionsView->selectedVersions();
        // The file joins the selection only if a version is picked; an open list with none picked
        // ends in the hint below.
        if (!versions.empty())
            selection << versionsFile;
    } else {
        selection = selectedPaths();
    }
    if (selection.isEmpty()) {
        showStatusText(tr("Select the files to restore first."));
        return;
    }
    const QVariantMap backup = m_mainDomain.subDictionary(backupcontract::kSettingsKey);
    // Without a proposal the sheet starts with an empty path.
    m_destinationPath = restorerequests::proposedDestination(backup, selection).value_or(QString());
    m_restoreController = new QRNeoRestoreController(m_mainDomain, m_destinationPath, &m_window);
    QRNeoRestoreController* sheet = m_restoreController;
    // The selection and versions are captured by value, so what is restored is what was selected
    // when the sheet opened.
    connect(sheet, &QDialog::finished, this, [=, this](int result) {
        // The destination is read from the sheet in here, so the sheet must still exist;
        // deleteLater() then removes it once its own signal has returned, and the QPointer becomes
        // null, which allows the next restore.
        confirmRestore(result, selection, versionsFile, versions);
        sheet->deleteLater();
    });
    sheet->open();
}

void QRNeoAppDelegate::confirmRestore(int result, const QStringList& selection, const QString& versionsFile,
                                      const std::vector<restorerequests::SelectedVersion>& versions)
{
    QV_LOG("Sheet closed");
    if (result != QDialog::Accepted || !m_restoreController)
        return;
    QV_LOG("Start Restore Action ......");
    m_destinationPath = m_restoreController->destinationPath();
    // Without a destination folder the run ends here and nothing is sent.
    if (m_destinationPath.isEmpty())
        return;
    // Chosen versions need no question to the service, so their requests go out at once; the items
    // below need a lookup each.
    if (!versionsFile.isEmpty()) {
        sendRequests(restorerequests::versionRequests(versionsFile, versions, m_destinationPath));
        return;
    }
    showStatusText(tr("Preparing the restore…"));
    // Whether the service knows each item decides between a download and an undelete.
    QNeoRestoreClient* client = &m_client;
    const QString destination = m_destinationPath;
    // The lookups wait for the service and therefore run on a worker; only sending the finished
    // requests returns to the UI thread.
    QtConcurrent::run([client, selection, destination] {
        return restorerequests::itemRequests(selection, destination, [client](const QString& path) {
            return client->remoteFileInfo(path).has_value();
        });
    }).then(this, [this](const std::vector<Request>& requests) { sendRequests(requests); });
}

// Makes one performer call per request, in list order. Must run on the UI thread, as it writes the
// status line and the window's state.
void QRNeoAppDelegate::sendRequests(const std::vector<Request>& requests)
{
    for (const Request& request : requests) {
        QV_LOG("File to restore: %s", qPrintable(request.path));
        switch (request.kind) {
        case Request::Kind::Download:
            m_performer.downloadFile(request.path, request.directory);
            break;
        case Request::Kind::Undelete:
            QV_LOG("Unmark deleted file %s, destination path %s", qPrintable(request.path), qPrintable(request.directory));
            m_performer.unmarkDeletedFile(request.path, request.directory);
            break;
        case Request::Kind::Version:
            QV_LOG("Restore Version file %s, destination path %s", qPrintable(request.path), qPrintable(request.directory));
            m_performer.restoreVersion(request.path, request.directory, request.fileName);
            break;
        }
    }
    // Only the first request's folder is named. The emptiness test also guards front(), which is
    // not valid on an empty vector.
    showStatusText(requests.empty() ? tr("Nothing to restore.")
                                    : tr("Restoring into %1…").arg(requests.front().directory));
    updateRunning();
    // Emitted with 0 too, when there was nothing to restore.
    emit restoreRequested(int(requests.size()));
}

// Ends the service's process, and with it every restore and delete it holds;
// the next poll starts it again.
void QRNeoAppDelegate::restoreStopAction()
{
    m_stopping = true;
    m_performer.stopAll();
    // The records are cleared by hand because an ended service can no longer report these
    // operations as completed; updateRunning() must follow so that the window sees the empty list.
    m_operationsInProgress.clear();
    m_window.applyProgress(RestoreProgress::hidden());
    updateRunning();
    showStatusText(tr("The restore was stopped. Files already restored stay where they are."));
}

void QRNeoAppDelegate::pollStatus()
{
    // A tick is skipped while the previous answer is pending, so slow answers do not pile up: with
    // a poll each second and an answer after 3.5 seconds, the ticks at 1, 2 and 3 seconds ask
    // nothing and the one at 4 asks again.
    if (m_statusFetch.isRunning())
        return;
    QNeoRestoreClient* client = &m_client;
    m_statusFetch.setFuture(QtConcurrent::run([client] { return client->getBackupStatus(); }));
}

// No status at all counts as a vanished service, and that is handled before the progress is shown.
void QRNeoAppDelegate::showStatus(const std::optional<QVariantMap>& status)
{
    serviceVanished(!status.has_value());
    const RestoreProgress progress = RestoreProgress::of(status);
    // An answer that clears the line would also wipe what the last operation said.
    if (progress.change != RestoreProgress::Change::Clear || !isBusy())
        m_window.applyProgress(progress);
    emit statusShown();
}

// Call this after a change to what isBusy() depends on; start, completion, sending and Stop each
// do so, since the window does not watch the records itself.
void QRNeoAppDelegate::updateRunning() { m_window.setRestoreRunning(isBusy()); }
