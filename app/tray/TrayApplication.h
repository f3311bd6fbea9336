#pragma once

#include "app/tray/QVNeoAppDelegateWindows.h"

#include <memory>

class QVAccountApi;
class TrayRemoteTaskServices;

// The tray application put together: the delegate with its windows, the
// account side of the service API answering the start-up levels, and the
// server's remote tasks answered through the shared backup service client.
// The program builds one; so do tests that run the whole application in
// their own process.
class TrayApplication {
public:
    // The dependencies' backup client is made here when none is given.
    explicit TrayApplication(QVNeoAppDelegateWindows::Dependencies dependencies);
    // Runs close() when it has not run.
    ~TrayApplication();
    TrayApplication(const TrayApplication&) = delete;
    TrayApplication& operator=(const TrayApplication&) = delete;

    QVNeoAppDelegateWindows& delegate() { return *m_delegate; }

    // Ends the start-up work, then the account calls; the windows stay until
    // this object goes.
    void close();

private:
    std::unique_ptr<TrayRemoteTaskServices> m_taskServices;
    std::unique_ptr<QVAccountApi> m_accountApi;
    std::unique_ptr<QVNeoAppDelegateWindows> m_delegate;
};
