/*
 * Checks how service states become a menu bar badge, and how a blinking badge is timed. The choice
 * is tested with tables that set several conditions at once, so that the result shows which rule
 * comes first. The blinker keeps its phase between steps, so its tests feed it a sequence of
 * choices and add up the delays it returns instead of waiting. Session ends and picture names are
 * checked as plain functions.
 */
#include "app/menu/StatusBadge.h"

#include <gtest/gtest.h>

namespace {

// The rows below fill these members by position, so a new member in the middle would shift the
// values of every row.
struct BadgeCase {
    const char* name;
    int level;
    bool spaceLimit;
    bool maintenance;
    const char* backup;  // nullptr: no backup status yet
    const char* sync;    // nullptr: no sync status
    StatusBadge badge;
    bool blinking;
};

// A null text gives no status at all, which is not the same as a map whose status matches no rule:
// at level 11 the first gives Check and the second None.
std::optional<QVariantMap> status(const char* text)
{
    if (!text)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("status"), QString::fromLatin1(text)}};
}

TEST(StatusBadgeTest, RulesApplyInOrder)
{
    // The rows follow the order of the rules. The first sets the space limit, maintenance and a
    // pause together, yet level 9 hides them all; from level 10 on they count. Further down, a
    // sync that starts, scans or uploads is shown ahead of a paused or idle backup, while a
    // completed sync leaves the choice to the backup.
    const BadgeCase cases[] = {
        {"start-up not finished hides every service state", 9, true, true, "qbackupdStatusPause", nullptr,
         StatusBadge::Updated, false},
        {"space limit before an upload", 10, true, false, "qbackupdStatusUploading", nullptr, StatusBadge::NoSync, false},
        {"maintenance", 11, false, true, "qbackupdStatusIdle", nullptr, StatusBadge::Uncheck, false},
        {"no backup status yet", 10, false, false, nullptr, nullptr, StatusBadge::Check, false},
        {"backup loading its snapshot", 11, false, false, "qbackupdStatusLoadingRemoteSnapshot", nullptr,
         StatusBadge::Check, false},
        {"sync starting wins over a paused backup", 11, false, false, "qbackupdStatusPause",
         "syncStatusBootStrapping", StatusBadge::Check, false},
        {"backup scanning", 11, false, false, "qbackupdStatusScanning", nullptr, StatusBadge::Updated, false},
        {"sync scanning before a paused backup", 11, false, false, "qbackupdStatusPause", "syncStatusScanning",
         StatusBadge::Updated, false},
        {"backup uploading blinks", 11, false, false, "qbackupdStatusUploading", nullptr, StatusBadge::Updated, true},
        {"sync uploading blinks before an idle backup", 11, false, false, "qbackupdStatusIdle",
         "syncStatusUploading", StatusBadge::Updated, true},
        {"backup completed", 11, false, false, "qbackupdStatusBackupCompleted", nullptr, StatusBadge::Check, false},
        {"backup idle", 11, false, false, "qbackupdStatusIdle", "syncStatusCompleted", StatusBadge::Check, false},
        {"backup paused", 11, false, false, "qbackupdStatusPause", nullptr, StatusBadge::CheckPause, false},
        {"paused by the scheduler: plain icon", 11, false, false, "qbackupdStatusPauseByScheduler", nullptr,
         StatusBadge::None, false},
        {"migrating: plain icon", 11, false, false, "qbackupdStatusMigratingRemoteSnapshot", nullptr,
         StatusBadge::None, false},
    };
    for (const BadgeCase& c : cases) {
        // The last input, whether nothing is selected, is left at its default here; the next test
        // sets it.
        StatusBadgeInputs inputs{c.level, c.spaceLimit, c.maintenance, status(c.backup), status(c.sync)};
        const StatusBadgeChoice choice = chooseStatusBadge(inputs);
        EXPECT_EQ(choice.badge, c.badge) << c.name;
        EXPECT_EQ(choice.blinking, c.blinking) << c.name;
    }
}

TEST(StatusBadgeTest, SignedOutAndNothingChosenAreNotShownAsWorkingOrDone)
{
    struct Case {
        const char* name;
        int level;
        const char* backup;
        bool nothingSelected;
        StatusBadge badge;
    };
    // Levels 0 and -1 count as signed out even while an upload is reported, and level 1 is already
    // starting up. With nothing chosen, the Check badge that an idle, completed or missing status
    // would give becomes None, so that no backup is shown as done.
    const Case cases[] = {
        // Signed out is told apart from the uploading badge.
        {"signed out", 0, nullptr, false, StatusBadge::SignedOut},
        {"asked to sign in again", -1, "qbackupdStatusUploading", false, StatusBadge::SignedOut},
        {"starting up after the sign-in", 1, nullptr, false, StatusBadge::Updated},
        {"nothing chosen, service idle", 11, "qbackupdStatusIdle", true, StatusBadge::None},
        {"nothing chosen, no status yet", 11, nullptr, true, StatusBadge::None},
        {"nothing chosen, completed", 11, "qbackupdStatusBackupCompleted", true, StatusBadge::None},
        {"folders chosen, completed", 11, "qbackupdStatusBackupCompleted", false, StatusBadge::Check},
    };
    for (const Case& c : cases) {
        StatusBadgeInputs inputs{c.level, false, false, status(c.backup), std::nullopt, c.nothingSelected};
        EXPECT_EQ(chooseStatusBadge(inputs).badge, c.badge) << c.name;
    }
    EXPECT_NE(statusBadgeImageName(StatusBadge::Updated), statusBadgeImageName(StatusBadge::SignedOut));
}

TEST(StatusBadgeTest, ABackupSessionEndsWhenWorkComesToRest)
{
    struct Case {
        const char* previous;
        const char* now;
        bool ended;
    };
    // A session ends only on a step from working to rest: from uploading or scanning to completed,
    // idle or incomplete. A pause is not rest, and an empty previous status means that no work was
    // seen, so neither ends one.
    const Case cases[] = {
        {"qbackupdStatusUploading", "qbackupdStatusBackupCompleted", true},
        {"qbackupdStatusScanning", "qbackupdStatusIdle", true},
        {"qbackupdStatusUploading", "qbackupdStatusBackupIncomplete", true},
        {"qbackupdStatusBackupCompleted", "qbackupdStatusBackupCompleted", false},  // every poll at rest
        {"", "qbackupdStatusBackupCompleted", false},                               // the first answer
        {"qbackupdStatusUploading", "qbackupdStatusPause", false},
        {"qbackupdStatusIdle", "qbackupdStatusUploading", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backupSessionEndedBetween(QString::fromLatin1(c.previous), QString::fromLatin1(c.now)), c.ended)
            << c.previous << " -> " << c.now;
}

TEST(StatusBadgeTest, StatusThatIsNotTextMatchesNoRule)
{
    StatusBadgeInputs inputs;
    inputs.level = 11;
    // A QVariant holding 7 could be converted to the text "7", and one holding a list could not;
    // both kinds must be harmless. The result is None and not Check, because a status is present
    // even though it fits no rule.
    inputs.info = QVariantMap{{QStringLiteral("status"), 7}};
    inputs.syncInfo = QVariantMap{{QStringLiteral("status"), QVariantList{}}};
    EXPECT_EQ(chooseStatusBadge(inputs).badge, StatusBadge::None);
}

TEST(StatusBadgeTest, EveryBadgeHasAPicture)
{
    for (StatusBadge badge : {StatusBadge::Updated, StatusBadge::NoSync, StatusBadge::Uncheck, StatusBadge::Check,
                              StatusBadge::CheckPause})
        EXPECT_FALSE(statusBadgeImageName(badge).isEmpty());
    // None has no picture name, which leaves the plain icon.
    EXPECT_TRUE(statusBadgeImageName(StatusBadge::None).isEmpty());
}

// Runs the blinking loop on a simulated clock: each step happens when the
// previous one said, and the shown badge is recorded per millisecond span.
struct Span {
    int startMs;
    StatusBadge shown;
};

// The blinker is taken by reference because its phase must carry over from one choice to the next.
std::vector<Span> runLoop(StatusBadgeBlinker& blinker, const std::vector<StatusBadgeChoice>& choices)
{
    std::vector<Span> spans;
    int now = 0;
    for (const StatusBadgeChoice& choice : choices) {
        const StatusBadgeBlinker::Step step = blinker.step(choice);
        spans.push_back({now, step.shown});
        now += step.nextDelayMs;
    }
    // Closes the last real span, so that its length can be read too. The list is thus one longer
    // than the choices, and the badge in this last entry means nothing.
    spans.push_back({now, StatusBadge::None});
    return spans;
}

TEST(StatusBadgeTest, BlinkingShowsTheBadgeOneSecondAndHidesItTwo)
{
    StatusBadgeBlinker blinker;
    const StatusBadgeChoice uploading{StatusBadge::Updated, true};
    const std::vector<Span> spans = runLoop(blinker, {uploading, uploading, uploading, uploading});
    // Shown for 1000 ms, hidden for 2000 ms, then again from 3000. The closing span at the end of
    // the run is not listed, so the loop below goes by the size of this list.
    const std::vector<std::pair<int, StatusBadge>> expected = {
        {0, StatusBadge::Updated}, {1000, StatusBadge::None}, {3000, StatusBadge::Updated}, {4000, StatusBadge::None}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(spans[i].startMs, expected[i].first) << i;
        EXPECT_EQ(spans[i].shown, expected[i].second) << i;
    }
}

TEST(StatusBadgeTest, AfterBlinkingTheLoopSettlesByWhereThePhaseStopped)
{
    const StatusBadgeChoice uploading{StatusBadge::Updated, true};
    const StatusBadgeChoice done{StatusBadge::Check, false};

    // The upload ends while the badge is hidden: steady two-second steps.
    StatusBadgeBlinker hidden;
    // The badge shows at 0 and is hidden from 1000 to 3000, so the first finished choice falls at
    // 3000, after a hidden phase. From there the steady delay applies at once.
    std::vector<Span> spans = runLoop(hidden, {uploading, uploading, done, done});
    EXPECT_EQ(spans[2].startMs, 3000);
    EXPECT_EQ(spans[3].startMs - spans[2].startMs, StatusBadgeBlinker::kSteadyDelayMs);

    // It ends while the badge is shown: one-second steps until the phase turns.
    StatusBadgeBlinker shown;
    // Only one blinking step has run, so the finished choice arrives at 1000, straight after the
    // shown phase. Its badge appears immediately, but the next step still comes after the short
    // delay.
    spans = runLoop(shown, {uploading, done, done});
    EXPECT_EQ(spans[1].startMs, 1000);
    EXPECT_EQ(spans[1].shown, StatusBadge::Check);
    EXPECT_EQ(spans[2].startMs - spans[1].startMs, StatusBadgeBlinker::kBadgeShownDelayMs);
}

} // namespace
