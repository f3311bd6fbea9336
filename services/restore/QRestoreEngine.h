#pragma once

#include "services/common/ServiceEngine.h"

#include <vector>

// What the restore service asks of its sync engine, in one small seam: the
// service is written against this, the sync client in backup mode with the
// restore flag is plugged in behind it, and tests give a fake.
class QRestoreEngine : public ServiceEngine {
public:
    // Every operation of the top-level queue (waiting or running), each followed
    // by its descendants, depth first.
    virtual std::vector<OperationPtr> allPendingOperations() const = 0;

    // The engine's name for a kept copy: "name N.ext" for iteration N.
    virtual QString alternativeFilename(const QString& name, qint32 iteration) = 0;
};
