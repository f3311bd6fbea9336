#pragma once

#include "platform/error/Error.h"

#include <QVariant>
#include <QVariantList>

namespace platform {

// What a call over the service bus gave back: the method's result followed by
// its out-values, as plain Qt values, or the error it failed with.
struct BusReply {
    QVariantList values;
    Error error;

    bool isOk() const { return error.isNull(); }
    // The method's result; invalid when it has none or the call failed.
    QVariant value() const { return values.value(0); }
};

} // namespace platform
