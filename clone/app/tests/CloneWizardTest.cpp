// The clone wizard over fixed volumes and a clone service client whose
// signals the test sends.
#include "clone/app/AQVCloneWindowController.h"
#include "clone/app/CloneServiceClient.h"
#include "clone/app/tests/FakeCloneService.h"
#include "clone/app/tests/FakeVolumeSource.h"
#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

using namespace qvclone::app;
using qvclone::app::test::FakeCloneService;
using qvclone::app::test::FakeVolumeSource;

namespace {

// Puts a wizard on its first page over the three fixed volumes, with prompts that answer at once
// and record what they were asked. The client listens on the session bus, where no clone service
// answers unless a test creates a FakeCloneService.
class CloneWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloneWizardPrompts prompts;
        // Notes which kind of clone the wizard asked about, then gives the answer held in confirm,
        // which a test sets before it calls clone().
        prompts.confirmClone = [this](bool incremental) {
            confirmedIncremental = incremental;
            return confirm;
        };
        prompts.confirmStopOnClose = [] { return false; };
        prompts.alert = [this](const QString& message, const QString&) { alerts.push_back(message); };
        wizard_ = std::make_unique<AQVCloneWindowController>(volumes_, service_, prompts);
        wizard_->showNewClone();
    }

    // Tests find rows by name, since the destination list leaves out the source and a volume can
    // stand at different rows in the two lists.
    int sourceRow(const char* name) const { return rowIn(wizard_->sourceModel(), name); }
    int targetRow(const char* name) const { return rowIn(wizard_->targetModel(), name); }
    static int rowIn(const VolumeListModel& model, const char* name)
    {
        for (size_t row = 0; row < model.volumes().size(); ++row) {
            if (model.volumes()[row].name == QLatin1String(name))
                return static_cast<int>(row);
        }
        // Also serves as the check that a volume is not listed.
        return -1;
    }

    FakeVolumeSource volumes_;
    // Declared before the wizard, as the volumes are, so both outlive it.
    CloneServiceClient service_{QDBusConnection::sessionBus()};
    std::unique_ptr<AQVCloneWindowController> wizard_;
    bool confirm = true;
    std::optional<bool> confirmedIncremental;
    std::vector<QString> alerts;
};

} // namespace

TEST_F(CloneWizard, TheDestinationListLeavesOutTheSourceAndChecksTheSpace)
{
    wizard_->selectSource(sourceRow("Photos"));
    wizard_->next();
    ASSERT_EQ(wizard_->page(), AQVCloneWindowController::Page::Target);
    EXPECT_EQ(targetRow("Photos"), -1);
    EXPECT_FALSE(wizard_->cloneEnabled());

    // Tiny misses by a single byte: 2,999,999,999 free against 3,000,000,000 used. Spare, chosen
    // next, would have 30,000,000,000 free.
    wizard_->selectTarget(targetRow("Tiny"));
    EXPECT_EQ(wizard_->targetProblem(), QStringLiteral("There is not enough space on the target volume."));
    EXPECT_FALSE(wizard_->cloneEnabled());
    wizard_->selectTarget(targetRow("Spare"));
    EXPECT_TRUE(wizard_->targetProblem().isEmpty());
    EXPECT_TRUE(wizard_->cloneEnabled());

    // The source goes away while the destination page shows.
    volumes_.list.erase(volumes_.list.begin());
    // Photos was the first entry of the list. Without its source the wizard cannot stay on the
    // destination page and goes back to the source page.
    wizard_->rebuildDiskLists();
    EXPECT_EQ(wizard_->page(), AQVCloneWindowController::Page::Source);
    EXPECT_EQ(sourceRow("Photos"), -1);
}

// Covers the two ways in which clone() starts nothing: the person declines, or no service answers.
TEST_F(CloneWizard, AConfirmedCloneFollowsTheServiceUntilItEnds)
{
    wizard_->selectSource(sourceRow("Photos"));
    wizard_->next();
    wizard_->selectTarget(targetRow("Spare"));
    confirm = false;
    wizard_->clone();
    // The question was asked, for a clone that is not incremental, and the refusal leaves the
    // wizard where it was.
    EXPECT_EQ(confirmedIncremental, std::optional<bool>(false));
    EXPECT_EQ(wizard_->page(), AQVCloneWindowController::Page::Target);
    confirm = true;
    // No clone service on the test's bus: told, nothing starts.
    wizard_->clone();
    // Compares the whole list, so the declined attempt before it must not have raised an alert
    // either.
    EXPECT_EQ(alerts, std::vector<QString>{QStringLiteral("The clone service does not answer.")});
    EXPECT_FALSE(wizard_->isBusy());
}

// First sends signals while the wizard is idle, then takes it through one full clone for each way
// a clone can end.
TEST_F(CloneWizard, ProgressAndTheEndOfAClonesRunShowOnlyWhileItRuns)
{
    // Progress of a clone the wizard did not start changes nothing.
    emit service_.cloneProgress({{kCloneInfoProgress, 10u}, {kCloneKeyState, 0u}});
    emit service_.cloneCompleted({});
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(wizard_->page(), AQVCloneWindowController::Page::Source);

    // Created only now and destroyed with the test, so that the service name is free again for
    // tests that need a silent bus.
    FakeCloneService fake;
    ASSERT_TRUE(fake.isRegistered());
    struct Case {
        const char* end;
        QVariantMap info;
        std::vector<QString> alerts;
    };
    // A failure and a completion each raise one alert; a stop ends the run without any.
    const Case cases[] = {
        {"QRCloneFailedNotification", {{kCloneKeyError, QStringLiteral("disk full")}},
            {QStringLiteral("Failed to clone volume!")}},
        {"QRCloneStoppedNotification", {}, {}},
        {"QRCloneCompletedNotification", {}, {QStringLiteral("Your volume was successfully cloned!")}},
    };
    // The same wizard serves all rows. This works because each run ends on the source page, where
    // the next one begins.
    for (const Case& c : cases) {
        alerts.clear();
        // Without this, front() below would still be the start of the row before.
        fake.clearStarts();
        wizard_->selectSource(sourceRow("Photos"));
        wizard_->next();
        wizard_->selectTarget(targetRow("Spare"));
        wizard_->clone();
        // The fake receives the start on its own thread, so the test has to wait for it.
        ASSERT_TRUE(FakeCloneService::waitFor([&] { return !fake.startsSoFar().empty(); })) << c.end;
        EXPECT_EQ(fake.startsSoFar().front(), (QVariantMap{{kCloneOptionSourceUuid, FakeVolumeSource::kPhotosUuid},
                                           {kCloneOptionTargetUuid, FakeVolumeSource::kSpareUuid},
                                           {kCloneOptionIncremental, false}}));
        ASSERT_EQ(wizard_->page(), AQVCloneWindowController::Page::Progress);
        // Goes over the bus rather than through the client's signal directly, so the client's own
        // reception is tested too.
        fake.post(kCloneProgressSignal, {{kCloneInfoProgress, 42u}, {kCloneKeyState, 0u}});
        ASSERT_TRUE(FakeCloneService::waitFor(
            [&] { return wizard_->status() == QStringLiteral("Copying... 42% complete."); }));
        fake.post(QString::fromLatin1(c.end), c.info);
        // Once the wizard is no longer busy its handler has run to the end, so the alerts and the
        // page can be compared.
        ASSERT_TRUE(FakeCloneService::waitFor([&] { return !wizard_->isBusy(); })) << c.end;
        EXPECT_EQ(alerts, c.alerts) << c.end;
        EXPECT_EQ(wizard_->page(), AQVCloneWindowController::Page::Source);
    }
}
