/*
 * Renders the tray icon, the main window, sample table rows and the help window to pictures for
 * one theme. Each fixture state gives a strip of tray icons and a main window; the panes are then
 * captured in the idle state only, since they differ by menu choice and not by account.
 * screenshotMainWindow() is the shared way to get a window whose account strip matches a state,
 * and it neither shows nor writes it. The writer only borrows the widgets, which are destroyed
 * here after each capture.
 */
#include "app/screenshots/MenuScreenshots.h"

#include "app/menu/MainPane.h"
#include "app/menu/MenuIcons.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVMenuButtonNeo.h"
#include "app/menu/QVMenuNeoController.h"
#include "app/menu/QVNeoHelpController.h"
#include "app/menu/QVNewPanelViewController.h"
#include "app/menu/QVPreferencesNeoTable.h"
#include "app/menu/QVQuarnNeoClone.h"
#include "app/menu/StatusBadge.h"
#include "app/screenshots/FixtureState.h"
#include "app/widgets/QVSpaceNeoCell.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <memory>

namespace {

// The icon at the sizes trays use, on a strip of a panel's colour.
QImage trayStrip(const FixtureState& state, ScreenshotWriter::Theme theme)
{
    const bool dark = theme == ScreenshotWriter::Theme::Dark;
    // The badge is worked out from the state by chooseStatusBadge(), not stored in the fixture.
    // Whether space has run out is derived from the account map, the one input that separates
    // "space-limit" from "paused".
    StatusBadgeInputs inputs{state.level, spaceLimitReached(state.accountInfo), state.maintenance,
                             state.backupStatus, std::nullopt};
    const StatusBadge badge = chooseStatusBadge(inputs).badge;
    const QString base = dark ? MenuIcons::kStatusBarIconDark : MenuIcons::kStatusBarIcon;
    const int sizes[] = {16, 22, 24, 32, 48, 64};
    constexpr int kGap = 12;
    // One gap comes before the first icon and one after each: 12 + (16+22+24+32+48+64) + 6 * 12 =
    // 290 pixels wide. The height is 64 + 2 * 12 = 88, so the 16-pixel icon is centred at y = 36.
    // The literal 64 must follow the largest size in the list.
    int width = kGap;
    for (int size : sizes)
        width += size + kGap;
    QImage strip(width, 64 + 2 * kGap, QImage::Format_ARGB32_Premultiplied);
    strip.fill(dark ? QColor(0x24, 0x24, 0x24) : QColor(0xf6, 0xf5, 0xf4));
    QPainter painter(&strip);
    int x = kGap;
    for (int size : sizes) {
        painter.drawImage(x, (strip.height() - size) / 2, MenuIcons::statusImage(base, badge, size));
        x += size + kGap;
    }
    return strip;
}


// Clicks the menu button with the tag and then shows the matching pane directly, so the pane does
// not depend on something else listening for the click. A tag without a pane still gets its click,
// and a tag that no button carries clicks nothing.
void choose(QVNewPanelViewController& window, int tag)
{
    QVMenuNeoController* menu = window.menuController();
    for (QVMenuButtonNeo* button : menu->findChildren<QVMenuButtonNeo*>())
        if (button->tag() == tag)
            menu->menuClicked(button);
    if (const std::optional<MainPane> pane = paneForMenuTag(tag))
        window.paneArea()->showPane(*pane);
}

// The rows of the transfer lists and of the preferences' menu table.
std::unique_ptr<QWidget> tableCells()
{
    // Both models, the list and the table are children of this widget, and the delegate is a child
    // of the list, so the returned pointer frees everything at once.
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(widget.get());
    auto* transfers = new QStandardItemModel(widget.get());
    const struct {
        const char* name;
        const char* subtitle;
        int progress;  // -2: no bar
        const char* badge;
    } rows[] = {{"Holiday 2026/IMG_0412.jpg", "42% - 3.1 MB, 12 seconds", 42, "updated_black"},
                {"Documents/Taxes.ods", "Waiting to upload", QVSpaceNeoCell::kBusyProgress, "check_pause"},
                {"Music/Live at the Quarn.flac", "Uploaded - 48.2 MB", -2, "check_black"}};
    for (const auto& row : rows) {
        auto* item = new QStandardItem(MenuIcons::icon(QLatin1String(row.badge)), QString::fromUtf8(row.name));
        item->setData(QString::fromUtf8(row.subtitle), QVSpaceNeoCell::SubtitleRole);
        // The role is left unset for -2 instead of storing that number, because the delegate
        // should see no progress value at all. kBusyProgress is a real value and is stored.
        if (row.progress != -2)
            item->setData(row.progress, QVSpaceNeoCell::ProgressRole);
        transfers->appendRow(item);
    }
    auto* list = new QListView(widget.get());
    list->setItemDelegate(new QVSpaceNeoCell(list));
    list->setModel(transfers);
    list->setCurrentIndex(transfers->index(0, 0));
    layout->addWidget(list);

    auto* menu = new QStandardItemModel(widget.get());
    for (const char* title : {"General", "Cloud Backup", "Notifications", "Advanced"}) {
        auto* item = new QStandardItem(QString::fromUtf8(title));
        item->setData(QStringLiteral("Settings of this part"), QVPreferencesNeoCell::SubtitleRole);
        menu->appendRow(item);
    }
    auto* table = new QVPreferencesNeoTable(widget.get());
    table->setModel(menu);
    table->resizeRowsToContents();
    table->selectRow(1);
    layout->addWidget(table);
    widget->resize(QVNewPanelViewController::kWidth, QVNewPanelViewController::kHeight);
    return widget;
}

} // namespace

std::unique_ptr<QVNewPanelViewController> screenshotMainWindow(const FixtureState& state, const SizeFormatter& formatSize)
{
    auto window = std::make_unique<QVNewPanelViewController>(new QVMenuNeoController,
                                                             new QVAccountNeoController(formatSize));
    window->accountController()->updateAccountInfo(state.accountInfo, state.level);
    window->accountController()->updateCloudStatus(state.online, state.cloudStatus);
    return window;
}

void writeMenuScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize)
{
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    for (const FixtureState& state : fixtureStates()) {
        writer.write(QStringLiteral("tray-icon-") + state.name + suffix, trayStrip(state, theme));
        auto window = screenshotMainWindow(state, formatSize);
        writer.write(QStringLiteral("main-window-") + state.name + suffix, window.get());
    }

    // Copied, because the vector returned by fixtureStates() is gone at the end of this statement.
    const FixtureState idle = fixtureStates().front();
    const struct {
        int tag;
        const char* name;
    } panes[] = {{kMenuTagCloud, "cloud"}, {kMenuTagSpace, "space"}, {kMenuTagClone, "clone"},
                 {kMenuTagLocal, "local"}, {kMenuTagPreferences, "preferences"}};
    for (const auto& pane : panes) {
        // A fresh window for each pane keeps the previous menu choice out of the picture. The
        // clone pane is put in place before choose(), so that it is there when its tag comes up.
        auto window = screenshotMainWindow(idle, formatSize);
        window->paneArea()->setPane(MainPane::Clone, new QVQuarnNeoClone(QVQuarnNeoClone::findCloneApplication()));
        choose(*window, pane.tag);
        writer.write(QStringLiteral("main-window-pane-") + QLatin1String(pane.name) + suffix, window.get());
    }

    // The temporary widget lives until the end of the full statement, which is long enough for
    // write() to finish.
    writer.write(QStringLiteral("table-cells") + suffix, tableCells().get());

    QVNeoHelpController help;
    // When the help cannot be shown no picture is written, and nothing is added to the writer's
    // list of failures either.
    if (help.showHelp())
        writer.write(QStringLiteral("help-window") + suffix, &help);
}
