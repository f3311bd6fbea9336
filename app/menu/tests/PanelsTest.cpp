/*
 * Checks the smaller panels one by one, partly through static functions that turn settings, sizes
 * or row numbers into a result, and partly through live widgets whose texts, buttons and geometry
 * are read back. The clone panel gets a temporary home for its schedule file, the help window
 * reads its guide from the resources, and the transfer cell is painted in a real list view. Each
 * test builds its own widgets, so the tests do not depend on their order.
 */
#include "app/menu/QVBackupNeoLoading.h"
#include "app/menu/QVNeoHelpController.h"
#include "app/menu/QVPreferencesNeoTable.h"
#include "app/menu/QVQuarnNeoClone.h"
#include "app/widgets/QVSpaceNeoCell.h"
#include "platform/testsupport/TemporaryHome.h"
#include "platform/values/PropertyList.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

namespace {

TEST(PanelsTest, CloneSchedulerStateComesFromTheScheduleSettings)
{
    // Absent settings and a false cloneBackupsOn give the same text; only a true value reports the
    // scheduler as on.
    EXPECT_EQ(QVQuarnNeoClone::schedulerStatusText(std::nullopt), QStringLiteral("Clone Scheduler is OFF"));
    EXPECT_EQ(QVQuarnNeoClone::schedulerStatusText(QVariantMap{{QStringLiteral("cloneBackupsOn"), false}}),
              QStringLiteral("Clone Scheduler is OFF"));
    EXPECT_EQ(QVQuarnNeoClone::schedulerStatusText(QVariantMap{{QStringLiteral("cloneBackupsOn"), true}}),
              QStringLiteral("Clone Scheduler is ON"));

    platform::testing::TemporaryHome home;
    QVQuarnNeoClone clone{QString()};
    // The first call runs before the schedule file is written and must say OFF. The second call on
    // the same panel must say ON, so the file has to be read at each call and not remembered.
    clone.showSchedulerStatus(home.path());
    EXPECT_EQ(clone.schedulerText(), QStringLiteral("Clone Scheduler is OFF"));
    ASSERT_TRUE(platform::PropertyList::writeFile(home.filePath(QVQuarnNeoClone::kScheduleConfigFileName),
                                                  QVariantMap{{QStringLiteral("cloneBackupsOn"), true}},
                                                  platform::PropertyList::Format::Xml));
    clone.showSchedulerStatus(home.path());
    EXPECT_EQ(clone.schedulerText(), QStringLiteral("Clone Scheduler is ON"));
}

TEST(PanelsTest, ClonePanelTellsWhetherTheToolIsInstalled)
{
    QVQuarnNeoClone missing{QString()};
    EXPECT_FALSE(missing.openButton()->isEnabled());
    // The path only has to name a program that exists on the test machine; it is not started here.
    QVQuarnNeoClone installed(QStringLiteral("/usr/bin/true"));
    EXPECT_TRUE(installed.openButton()->isEnabled());
}

TEST(PanelsTest, CloneButtonsResetAndAStoppedCloneShowsSo)
{
    QVQuarnNeoClone clone{QString()};
    // Disabled beforehand, so that finding it enabled later proves that attaching reset it.
    // Processing events first lets any work queued by the attach call take place.
    clone.startButton()->setEnabled(false);
    clone.attachCloneDaemon();
    QCoreApplication::processEvents();
    EXPECT_TRUE(clone.startButton()->isEnabled());
    EXPECT_EQ(clone.startButton()->text(), QStringLiteral("  Start New Clone"));

    // The three calls run on one panel, so each also shows that the lines left by the call before
    // are replaced: the stopped text by the waiting text, and that by nothing.
    clone.showCloneStopped();
    EXPECT_EQ(clone.firstLine(), QStringLiteral("Clone stopped"));
    EXPECT_TRUE(clone.secondLine().isEmpty());
    clone.stopClone();
    EXPECT_EQ(clone.firstLine(), QStringLiteral("Stopping clone. Please wait..."));
    clone.backAction();
    EXPECT_TRUE(clone.firstLine().isEmpty());
    EXPECT_FALSE(clone.isExecuting());
}

TEST(PanelsTest, HelpWindowShowsTheBundledGuide)
{
    ASSERT_TRUE(QFile::exists(QVNeoHelpController::kGuideResource));
    QFile guide(QVNeoHelpController::kGuideResource);
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    // A PDF file begins with these five characters. This part runs without the Qt PDF module too,
    // so a wrongly bundled guide is noticed in either build.
    EXPECT_TRUE(guide.read(5).startsWith("%PDF-"));
#ifdef QV_HAVE_QTPDF
    QVNeoHelpController help;
    ASSERT_TRUE(help.showHelp());
    EXPECT_TRUE(help.isVisible());
    EXPECT_GE(help.documentPageCount(), 1);
    // It fits the screen it opens on.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(help.geometry())) << help.height() << " in " << available.height();
    // Hiding and showing again must work on the same window, as when a user closes the help and
    // asks for it once more.
    help.hide();
    ASSERT_TRUE(help.showHelp());
    EXPECT_TRUE(help.isVisible());
#endif
}

TEST(PanelsTest, HelpWindowFitsSmallScreens)
{
    struct Case {
        QRect available;
        QRect placed;
    };
    // The window is centred, and cut where it would come closer than 24 pixels to an edge. In the
    // first case 772 - 48 leaves a height of 724 and a top of 28 + 24 = 52, while the left is
    // (1280 - 720) / 2 = 280. The last case is cut both ways, to 592 by 432, and keeps the
    // screen's own offset: 1920 + 24 = 1944.
    const Case cases[] = {
        // 1280x800 with a 28-pixel panel: shorter than the wanted 820.
        {QRect(0, 28, 1280, 772), QRect(280, 52, 720, 724)},
        {QRect(0, 0, 1920, 1080), QRect(600, 130, 720, 820)},
        {QRect(1920, 0, 640, 480), QRect(1944, 24, 592, 432)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVNeoHelpController::geometryOnScreen(QSize(720, 820), c.available), c.placed) << c.available.width();
}

TEST(PanelsTest, LoadingListHoldsEachTextOnce)
{
    QVBackupNeoLoading loading;
    loading.addElement(QStringLiteral("Photos"));
    loading.addElement(QStringLiteral("Documents"));
    // The repeated text is dropped and the first one keeps its place, so the order stays that of
    // first arrival.
    loading.addElement(QStringLiteral("Photos"));
    EXPECT_EQ(loading.elements(), (QStringList{QStringLiteral("Photos"), QStringLiteral("Documents")}));
    loading.removeAllElements();
    EXPECT_EQ(loading.numberOfRows(), 0);
}

TEST(PanelsTest, PreferencesTableAlternatesFromTheFirstRow)
{
    EXPECT_EQ(QVPreferencesNeoTable::rowRole(0), QPalette::AlternateBase);
    EXPECT_EQ(QVPreferencesNeoTable::rowRole(1), QPalette::Base);
}

TEST(PanelsTest, TransferCellDrawsNameSubtitleAndProgress)
{
    QStandardItemModel model;
    auto* item = new QStandardItem(QStringLiteral("holiday.jpg"));
    item->setData(QStringLiteral("42% - 3.1 MB"), QVSpaceNeoCell::SubtitleRole);
    // The number is separate from the subtitle, which is finished text and is not read for the
    // progress.
    item->setData(42, QVSpaceNeoCell::ProgressRole);
    model.appendRow(item);
    QListView view;
    view.setItemDelegate(new QVSpaceNeoCell(&view));
    view.setModel(&model);
    view.resize(300, 120);
    view.show();
    const QRect row = view.visualRect(model.index(0, 0));
    // The row has to be taller than two lines of text, as the name and the subtitle are stacked.
    EXPECT_GT(row.height(), view.fontMetrics().height() * 2);
    // Something is drawn in the row beyond the plain background.
    const QImage image = view.viewport()->grab(row).toImage();
    // The top right pixel of the row serves as the background colour, so the test relies on the
    // cell leaving that corner unpainted. One differing pixel anywhere ends the search.
    const QRgb background = image.pixel(image.width() - 1, 0);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = image.pixel(x, y) != background;
    EXPECT_TRUE(drawn);
}

} // namespace
