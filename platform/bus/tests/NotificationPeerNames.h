#pragma once

#include <QString>

// What the test and its peer process say to each other.
inline const QString kReadyName = QStringLiteral("com.veltranic.test.peerReady");
inline const QString kPingName = QStringLiteral("com.veltranic.test.ping");
inline const QString kPongName = QStringLiteral("com.veltranic.test.pong");
inline const QString kQuitName = QStringLiteral("com.veltranic.test.quit");
inline const QString kByeName = QStringLiteral("com.veltranic.test.bye");
inline constexpr int kPeerLifetimeMs = 30000;
