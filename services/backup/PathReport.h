#pragma once

#include <QString>
#include <QStringList>

class QNeoBackupDConfig;

// Tells the service API about backed-up paths that went missing or came
// back: a JSON POST of {"paths": [...]} with the account's credentials, TLS
// always on. Blocks its thread for the request (at most the time-out), so
// run it off the main thread; the answer changes nothing.
void postPathReport(QNeoBackupDConfig& config, const QString& requestPath, const QStringList& paths);
