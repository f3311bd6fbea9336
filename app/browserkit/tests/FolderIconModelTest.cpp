// The icon grid's model of one folder: listing order, trash last, packages,
// placeholders and the upkeep calls.
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/IconItemDelegate.h"

#include "app/browserkit/tests/SnapshotFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

namespace {

using namespace browserkit::testing;

// Collects the names as the grid shows them, which for a package lack the extension.
QStringList names(const FolderIconModel& model)
{
    QStringList list;
    for (const auto& node : model.nodes())
        list << node.name;
    return list;
}

class IconModel : public ::testing::Test {
protected:
    // The snapshot is set before the path is loaded, because loading the folder reads its items
    // from it.
    void SetUp() override
    {
        snapshot = mixedSnapshot();
        model.setSnapshot(snapshot);
        model.loadPath(QStringLiteral("/"));
    }

    // The path must be listed: a missing one gives row -1, which is far out of range once cast.
    // The reference points into the model's own list, so use it before the next change to the
    // model.
    const FolderIconModel::Node& node(const QString& path) { return model.nodes().at(size_t(model.rowOfPath(path))); }

    std::shared_ptr<DirSnapshot> snapshot;
    FolderIconModel model{{QStringLiteral("/Trash"), "application/x-test-paths", {}}, nullptr};
};

TEST_F(IconModel, ListsTheFolderWithTheTrashLastAndPackagesAsFiles)
{
    // The snapshot lists the trash first and the model moves it to the end. "Tools" is Tools.app
    // without its extension.
    EXPECT_EQ(names(model), QStringList({"Docs", "Documents", "Photos", "Tools", "readme.txt", "Trash"}));
    EXPECT_TRUE(node("/Trash").isFolder);
    EXPECT_TRUE(node("/Trash").hideSize);
    EXPECT_FALSE(node("/Tools.app").isFolder);
    // 10 bytes of Contents/bin and 20 of Contents/Res/icon.png make 30.
    EXPECT_EQ(node("/Tools.app").sizeText, "30 B") << "the files inside the package, nested ones included";
    EXPECT_EQ(node("/readme.txt").sizeText, "2 KB");
    EXPECT_FALSE(node("/readme.txt").hideSize);

    // A folder that does not exist gives an empty grid, but the model still takes the path as its
    // current one.
    model.loadPath(QStringLiteral("/Nowhere"));
    EXPECT_TRUE(model.nodes().empty());
    EXPECT_EQ(model.currentPath(), "/Nowhere");
}

TEST_F(IconModel, PlaceholdersStandForItemsBeingMade)
{
    // Of the three calls only this one makes a placeholder: the next path belongs to another
    // folder, and "/" is the shown folder itself, not an item in it.
    model.refreshItemAtPath("/upload.bin");
    model.refreshItemAtPath("/Docs/elsewhere.bin");
    model.refreshItemAtPath("/");
    // The placeholder goes to the end of the items but still before the trash.
    EXPECT_EQ(names(model), QStringList({"Docs", "Documents", "Photos", "Tools", "readme.txt", "upload.bin", "Trash"}));
    EXPECT_TRUE(node("/upload.bin").hideSize);
    EXPECT_FALSE(model.flags(model.index(model.rowOfPath("/upload.bin"))) & Qt::ItemIsEditable);

    // The finished upload takes the placeholder's place.
    model.addItemAtPath("/upload.bin", BrowserItem::fromAttributes("/upload.bin", fileInfo(1536)));
    // Six items and one placeholder make seven; an eighth would mean the finished file was added
    // beside its placeholder.
    EXPECT_EQ(model.nodes().size(), 7u);
    EXPECT_EQ(node("/upload.bin").sizeText, "1.5 KB");
    EXPECT_FALSE(node("/upload.bin").hideSize);
}

TEST_F(IconModel, FollowsRenamesMovesAndUpdates)
{
    const int row = model.rowOfPath("/readme.txt");
    model.updateItemAtPath("/readme.txt", BrowserItem::fromAttributes("/readme.txt", fileInfo(10)));
    EXPECT_EQ(model.rowOfPath("/readme.txt"), row) << "an update keeps the item in its place";
    EXPECT_EQ(node("/readme.txt").sizeText, "10 B");

    model.renameItemAtPath("/readme.txt", "/notes.txt", std::nullopt);
    EXPECT_EQ(model.rowOfPath("/notes.txt"), row);
    // The new path lies in another folder, so the row leaves the grid and neither path finds it
    // any more.
    model.renameItemAtPath("/notes.txt", "/Docs/notes.txt", std::nullopt);
    EXPECT_EQ(model.rowOfPath("/Docs/notes.txt"), -1);
    EXPECT_EQ(model.rowOfPath("/notes.txt"), -1);
    // The other direction: the item was not in the grid, so the model has no row to rename and
    // takes the attributes from the item passed along.
    model.renameItemAtPath("/Docs/a.txt", "/a.txt", BrowserItem::fromAttributes("/a.txt", fileInfo(100)));
    EXPECT_EQ(names(model).last(2), QStringList({"a.txt", "Trash"}));
    model.removeItemAtPath("/Docs/x");  // elsewhere: nothing
    model.removeItemAtPath("/a.txt");
    EXPECT_EQ(model.rowOfPath("/a.txt"), -1);
}

TEST_F(IconModel, RenamesAskWithTheFullName)
{
    QSignalSpy asked(&model, &FolderIconModel::renameRequested);
    QSignalSpy refused(&model, &FolderIconModel::renameRefused);
    const QModelIndex tools = model.index(model.rowOfPath("/Tools.app"));
    // The editor must start from the full name, although the grid shows just "Tools"; otherwise
    // confirming the edit would lose the extension.
    EXPECT_EQ(tools.data(Qt::EditRole).toString(), "Tools.app");
    EXPECT_FALSE(model.setData(tools, "Photos"));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(model.setData(tools, "Kit.app"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first(), QVariantList({"/Tools.app", "/Kit.app"}));
    // The new name shows at once, before anyone has carried out the request, and again without its
    // extension.
    EXPECT_EQ(tools.data().toString(), "Kit");
    EXPECT_FALSE(model.flags(model.index(model.rowOfPath("/Trash"))) & Qt::ItemIsEditable);
}

// A selected icon's name stays readable: drawn in the highlighted text
// colour on the highlight, not on the view's own background.
TEST_F(IconModel, ASelectedIconShowsItsNameOnTheHighlight)
{
    // A strong red that is told apart easily from the white background and the black text when
    // pixels are counted.
    const QColor highlight(200, 0, 0);
    const QColor background(Qt::white);
    IconItemDelegate delegate;
    const QModelIndex readme = model.index(model.rowOfPath("/readme.txt"));
    const auto paint = [&](bool selected) {
        // The format has no alpha channel, so a filled pixel reads back with exactly the colour
        // painted and can be compared with ==.
        QImage image(delegate.cellSize(), QImage::Format_RGB32);
        image.fill(background);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette.setColor(QPalette::Highlight, highlight);
        // The highlighted text has the colour of the background, so its pixels are not counted as
        // highlight.
        option.palette.setColor(QPalette::HighlightedText, background);
        option.palette.setColor(QPalette::Text, Qt::black);
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        QPainter painter(&image);
        delegate.paint(&painter, option, readme);
        return image;
    };
    // Below the icon: the name (and the size under it).
    const auto highlighted = [&](const QImage& image) {
        int count = 0;
        // Starts below the icon's height, so highlight painted over the icon does not count for
        // the name.
        for (int y = delegate.iconSize(); y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == highlight ? 1 : 0;
        return count;
    };
    // The threshold follows the font in use: with a height of 16 pixels more than 256 highlighted
    // ones are required, an area no thin outline or stray dot would fill.
    const int nameHeight = QFontMetrics(QApplication::font()).height();
    EXPECT_GT(highlighted(paint(true)), nameHeight * nameHeight) << "the name sits on the highlight";
    EXPECT_EQ(highlighted(paint(false)), 0);
}

} // namespace

