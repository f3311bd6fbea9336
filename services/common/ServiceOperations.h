#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

class DirSnapshot;
class QObject;
class QVSyncOperation;

// Small pieces of the services' work with their engines: operations as the
// commands build them, and the remote snapshot handed to a client as a file.
namespace serviceoperations {

// A new operation with its path, an additional path and options when given,
// and the operation it must wait for, if any.
std::shared_ptr<QVSyncOperation> makeOperation(qint32 type, qint32 direction, const QString& path,
                                               const QString& additionalPath = QString(),
                                               const QVariantMap& options = QVariantMap(),
                                               const std::shared_ptr<QVSyncOperation>& after = nullptr);

// The dictionary by which a service tells its clients about an operation:
// "path", "additionalPath" (empty when none), "type" and "direction"
// (unsigned 32-bit), "successful" and, when the operation has any, "options".
// The bus has no null, so an operation without options carries no "options".
QVariantMap operationInfo(const QVSyncOperation& operation);

// Asks for a copy of the engine's snapshot until one comes or the limit passes,
// pausing between the questions.
std::unique_ptr<DirSnapshot> waitForSnapshot(const std::function<std::unique_ptr<DirSnapshot>()>& copy,
                                             std::chrono::milliseconds limit, std::chrono::milliseconds pause);

// Writes the snapshot in its database form to a new private temporary file
// ("temp_<random>.db", mode 0600, made exclusively) and answers its name
// without ".db", as clients load it; empty when it cannot be written. *created
// is the file made (also when the write failed), for the caller to remove later.
QString writeSnapshotForClient(const DirSnapshot& snapshot, QString* created);

// The remote snapshot handed to a client: waits for the engine's copy as
// waitForSnapshot() does and writes it with writeSnapshotForClient(); every
// file made is given to `madeFile`. The name for the client, or empty.
QString handOutSnapshot(const std::function<std::unique_ptr<DirSnapshot>()>& copy, std::chrono::milliseconds limit,
                        std::chrono::milliseconds pause, const std::function<void(const QString&)>& madeFile);

// Removes the files a service made for its clients; a file that stays is logged.
void removeTemporaryFiles(const QStringList& files);

// Posts a notification to every process of the user; a failure is logged.
void postDistributed(const QString& name, const QVariantMap& userInfo);

// A service program's life after its set-up: serves the adaptor under the bus
// name, runs `startUp` on a thread beside the bus while the application's
// event loop runs, and once the loop ends calls `cancelStartUp` (start-up may
// still wait for a server that does not answer) and waits for start-up to end.
// Then `endEngine` ends the service's engine before the bus name is given up:
// a service the bus starts for the next caller never runs beside it.
// The program's exit status; 1 when the bus name cannot be taken.
int serveOnBus(const QString& busName, QObject* adaptor, const std::function<void()>& startUp,
               const std::function<void()>& cancelStartUp, const std::function<void()>& endEngine);

// The transfers of a pass allocate on many worker threads; with one malloc
// arena per thread the memory freed by one thread's finished files is never
// reused by the others, and a service grows with every file it moves. Called
// first thing in a service's main().
void limitMallocArenas();

} // namespace serviceoperations
