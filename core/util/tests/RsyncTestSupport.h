#pragma once

#include <QByteArray>

// librsync jobs run over byte buffers, to make signatures and deltas for tests.
namespace rsynctest {

QByteArray signatureOf(const QByteArray& basis);
QByteArray deltaBetween(const QByteArray& signature, const QByteArray& target);

} // namespace rsynctest
