#pragma once

#include <QString>

// Transport failures of the request layer as error codes. The retry policy
// tells them apart by number, so every transport maps its own failures onto
// these values (the domain is informational only).
inline const QString kQVURLErrorDomain = QStringLiteral("QVURLErrorDomain");

enum QVURLErrorCode : int {
    kQVURLErrorUnknown = -1,
    kQVURLErrorCancelled = -999,
    kQVURLErrorBadURL = -1000,
    kQVURLErrorTimedOut = -1001,
    kQVURLErrorUnsupportedURL = -1002,
    kQVURLErrorCannotFindHost = -1003,
    kQVURLErrorCannotConnectToHost = -1004,
    kQVURLErrorNetworkConnectionLost = -1005,
    kQVURLErrorNotConnectedToInternet = -1009,
    kQVURLErrorDataLengthExceedsMaximum = -1103,
    kQVURLErrorSecureConnectionFailed = -1200,
    kQVURLErrorServerCertificateUntrusted = -1202,
};
