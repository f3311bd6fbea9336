// The preferences window over the real backup service on the test bus and a
// real devserver: a saved change closes the running service, and the service
// that the next call starts keeps the saved value.
#include "app/backup/tests/BackupServiceSession.h"
#include "app/preferences/QRScheduleConfig.h"
#include "app/preferences/QVCloudPrefsPane.h"
#include "app/preferences/QVPreferencesBusServices.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "interfaces/SettingsContract.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include <QSpinBox>
#include <QTest>

namespace {

constexpr int kStepLimitMs = 60000;
constexpr qlonglong kSavedChunkBytes = 3000000;

class PreferencesServiceEndToEnd : public BackupServiceSession {
protected:
    QString deviceName() const override { return QStringLiteral("preferences-e2e-computer"); }
};

TEST_F(PreferencesServiceEndToEnd, ASavedChangeRestartsTheRunningServiceWithIt)
{
    servicebus::statusOf(*m_service); // the first call starts the service
    ASSERT_TRUE(QTest::qWaitFor([] { return servicebus::serviceRuns(); }, kStepLimitMs));

    QVPreferencesBusServices::Dependencies busDeps;
    busDeps.backup = m_service;
    QVPreferencesBusServices services(busDeps);
    QVPreferencesNeoController::Dependencies deps;
    deps.domain = &m_domain;
    deps.services = &services;
    deps.defaultAddress = QStringLiteral("https://api.example.com:443");
    deps.scheduleFile = QDir(m_folder.path()).filePath(QRScheduleConfig::kFileName);
    deps.withHistory = false;
    deps.post = [](const QString&, const QString&) {};
    QVPreferencesNeoController window(deps);
    window.cloudPane()->chunkField()->setValue(int(kSavedChunkBytes / 1000));
    ASSERT_TRUE(window.savePreferences());

    EXPECT_TRUE(QTest::qWaitFor([] { return !servicebus::serviceRuns(); }, kStepLimitMs));
    servicebus::statusOf(*m_service);
    // The new process, which writes back every key it lacks, kept the saved one.
    EXPECT_TRUE(QTest::qWaitFor([] { return servicebus::serviceRuns(); }, kStepLimitMs));
    EXPECT_EQ(m_domain.subDictionary(QStringLiteral("QBackupD")).value(settingscontract::kChunkSizeKey).toLongLong(),
              kSavedChunkBytes);
}

} // namespace
