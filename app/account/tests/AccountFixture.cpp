/*
 * Builds a signed-in device for the account tests: a level machine, a network monitor and the
 * account side, all wired to fakes that the test controls. SetUp() makes the machine and monitor,
 * the test then adds its settings and service scripts, makeApi() creates the account side from
 * them, and goOnline() lets the monitor report a network. The parts hold raw pointers to one
 * another, so the order of creation and teardown matters. The fake services keep their records
 * under a mutex and hand out copies, so a test can read them while another thread records.
 */
#include "app/account/tests/AccountFixture.h"

#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountSettings.h"

#include <QTest>

void FakeTaskServices::setBackupPaths(const QStringList& paths)
{
    // The call name and the paths are stored under one lock. A test that finds the name in calls()
    // therefore gets these paths, or later ones, from backupPaths().
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("setBackupPaths");
    m_backupPaths = paths;
}

void FakeTaskServices::setExcludedPaths(const QStringList& paths)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("setExcludedPaths");
    m_excludedPaths = paths;
}

void FakeTaskServices::excludeBackupPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("excludeBackupPath");
    // Added exclusions pile up in their own list. excludedPaths() still gives just what
    // setExcludedPaths() was last handed.
    m_addedExclusions << path;
}

QStringList FakeTaskServices::addedExclusions() const
{
    QMutexLocker lock(&m_mutex);
    return m_addedExclusions;
}

void FakeTaskServices::record(const QString& call)
{
    QMutexLocker lock(&m_mutex);
    m_calls << call;
}

QStringList FakeTaskServices::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QStringList FakeTaskServices::backupPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_backupPaths;
}

QStringList FakeTaskServices::excludedPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_excludedPaths;
}

void AccountLevelActions::allocMenuBar()
{
    // The level is set before the check, so whatever the check does starts from kLevelUpgrades and
    // not from the level that asked for the menu bar.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelUpgrades);
    machine->checkNetworkStatus();
}

void AccountFixture::SetUp()
{
    data.setAccountInfo({{QStringLiteral("Quarn Username"), kUser},
                         {QStringLiteral("uuid"), kDevice},
                         {QStringLiteral("Quarn Token"), kToken}});
    data.setInfoApiUrl(QUrl(QStringLiteral("https://api.test:8443")));
    auto domain = accountsettings::domain();
    domain.setValue(accountsettings::kStatusUrlKey, QStringLiteral("https://status.test:9443"));
    domain.setValue(accountsettings::kDevicePresenceUrlKey, QStringLiteral("https://presence.test"));
    domain.setValue(accountsettings::kApiUrlKey, QStringLiteral("https://api.test:8443"));

    QVNeoAppDelegate::Dependencies dependencies;
    dependencies.actions = &actions;
    dependencies.data = &data;
    // One millisecond keeps the machine's retries and restarts well inside the time waitFor()
    // allows.
    dependencies.registrationRetryDelay = std::chrono::milliseconds(1);
    dependencies.reauthenticationRestartDelay = std::chrono::milliseconds(1);
    machine = std::make_unique<QVNeoAppDelegate>(dependencies);
    machine->setPlistVersion(59100);
    // The machine is built with a pointer to the actions, so the actions can learn of the machine
    // only afterwards. Without this line allocMenuBar() would go through a null pointer.
    actions.machine = machine.get();
    // The flags are read anew on each call, so a test changes the network by storing a new value.
    // They start at 0, and goOnline() makes them reachable.
    monitor = std::make_unique<Reachability>([this] { return std::optional<quint32>(flags.load()); });
    monitor->whenReachable = [this](Reachability&) { machine->checkNetworkStatus(); };
    monitor->whenUnreachable = [this](Reachability&) { machine->checkNetworkStatus(); };
    machine->setInternetReachable(monitor.get());
}

void AccountFixture::TearDown()
{
    // The machine may still run a level that calls the account side.
    if (api)
        api->stop();
    // The machine goes first because its actions reach the account side through a raw pointer. The
    // account side holds a raw pointer back, which is why it is stopped before either is
    // destroyed. A test that never called makeApi() has a null api here.
    machine.reset();
    api.reset();
}

void AccountFixture::makeApi(const std::function<void(QVAccountApi::Dependencies&)>& adjust)
{
    QVAccountApi::Dependencies dependencies;
    dependencies.machine = machine.get();
    dependencies.data = &data;
    dependencies.transport = service.transport();
    dependencies.services = &services;
    // The lambda keeps its own reference to the list, so recording a query does not depend on the
    // fixture's member.
    auto queries = keychainQueries;
    dependencies.readPassword = [queries](const QString& account, QString* password) {
        queries->append(account);
        // Just the fixture's user has an item. Another account gets an error and its password
        // argument stays untouched, but the query is recorded either way.
        if (account != kUser)
            return platform::Error(QStringLiteral("test"), 1, QStringLiteral("no item"));
        *password = kPassword;
        return platform::Error();
    };
    QVAccountTimings& timings = dependencies.timings;
    // Retries after a failure come after 20 ms, so a test can wait for several of them in turn.
    for (QVAccountTimings::Delay* delay :
         {&timings.accountInfoOfflineRetry, &timings.accountInfoNoJsonRetry, &timings.accountInfoRetry,
          &timings.usedSizeOfflineRetry, &timings.usedSizeFailureRetry, &timings.presenceRetryFirst,
          &timings.presenceRetryLongest})
        *delay = std::chrono::milliseconds(20);
    // Long enough that a test sees each repetition as pending, never as run.
    for (QVAccountTimings::Delay* delay : {&timings.usedSizeRepoll, &timings.usedSizeRepollAtLimit,
                                           &timings.cloudStatusRetry, &timings.cloudStatusRepoll,
                                           &timings.backupInfoInterval, &timings.taskListInterval})
        *delay = std::chrono::hours(1);
    dependencies.home = home.path();
    dependencies.mountFolders = {QStringLiteral("/media/tester"), QStringLiteral("/mnt")};
    // The test's changes come last, so they can override each default set above, but they must
    // come before the api is built from these values.
    if (adjust)
        adjust(dependencies);
    api = std::make_unique<QVAccountApi>(dependencies);
    actions.api = api.get();
    api->managers().setupApiManagers();
}

void AccountFixture::goOnline(CloudStatus status)
{
    // The flags and the cloud status are in place before notifications start. In the other order
    // the monitor could read 0, or the machine could check the network with the old cloud status.
    flags = Reachability::kReachable;
    machine->setCloudReachability(status);
    monitor->startNotifying();
}

void AccountFixture::setBackupSettings(const QVariantMap& settings)
{
    accountsettings::domain().setValue(accountsettings::kBackupKey, settings);
}

QVariantMap AccountFixture::settings() const { return accountsettings::domain().dictionary(); }

QVariantMap AccountFixture::backupSettings() const
{
    return accountsettings::domain().subDictionary(accountsettings::kBackupKey);
}

bool AccountFixture::waitFor(const std::function<bool()>& condition) const
{
    // The event loop runs while waiting, so delayed calls on the test's thread can fire. The
    // result is false if the condition has not held within kWaitMs, which is 60000 ms.
    return QTest::qWaitFor(condition, kWaitMs);
}

bool AccountFixture::waitForLevel(int level) const
{
    // The level must match exactly at the moment it is looked at. A level the machine merely
    // passes through can be missed, so wait for one where it stays.
    return waitFor([&] { return machine->startOperationLevel() == level; });
}
