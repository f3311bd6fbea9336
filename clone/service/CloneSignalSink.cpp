#include "clone/service/CloneSignalSink.h"

#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QDBusMessage>

namespace qvclone::service {

BusCloneSignals::BusCloneSignals(QDBusConnection bus)
    : bus_(std::move(bus))
{
}

void BusCloneSignals::postCloneSignal(const QString& name, const QVariantMap& userInfo)
{
    QDBusMessage message = QDBusMessage::createSignal(kCloneServicePath, kCloneServiceInterface, name);
    message << userInfo;
    if (!bus_.send(message))
        QV_WARNING("The signal %s could not be sent", qPrintable(name));
}

} // namespace qvclone::service
