/*
 * Captures the backup selection window with and without a missing folder, then the override pane
 * and the slider switches. fixtureEditor() describes the selection as a set of functions and
 * folders over a fixture tree, and the preferences screenshots use it too. For each window the
 * outlines are opened by name down to the interesting rows before the capture. The writer leaves
 * widgets visible, so the dialog is hidden again after each round.
 */
#include "app/screenshots/SelectionScreenshots.h"

#include "app/backup/AQVExclusionsNeoWndController.h"
#include "app/backup/QVOverrideOptionsViewController.h"
#include "app/backup/tests/SelectionFixtureTree.h"
#include "app/widgets/TMSliderNeoControlSmall.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QTreeView>

// What a user sees after ticking Documents and Pictures and leaving out a
// folder of old tax papers; the missing folder is a backup set whose folder
// was deleted.
AQVExclusionsViewController::Dependencies fixtureEditor(const SelectionFixtureTree& tree, bool withMissingFolder)
{
    AQVExclusionsViewController::Dependencies deps;
    // The functions keep a reference to the tree, not a copy, so the tree must outlive the
    // returned dependencies and each window built from them.
    deps.loadInclusions = [&tree, withMissingFolder] {
        QStringList inclusions{tree.path(QStringLiteral("home/ann/Documents")), tree.path(QStringLiteral("home/ann/Pictures"))};
        if (withMissingFolder)
            inclusions << tree.path(QStringLiteral("home/ann/Projects"));
        return inclusions;
    };
    // The excluded file lies inside the included Documents folder, so it is an exception within a
    // ticked folder.
    deps.loadExclusions = [&tree] { return QStringList{tree.path(QStringLiteral("home/ann/Documents/Taxes/2024.pdf"))}; };
    deps.rootFolders = [&tree] {
        NeoFileSystemItem::RootFolders folders;
        folders.homeFolder = tree.home();
        folders.usersFolder = tree.usersFolder();
        folders.computerName = QStringLiteral("ann-laptop");
        folders.volumePaths = {tree.volume()};
        return folders;
    };
    deps.homeFolder = tree.home();
    deps.practiceMountFolders = {tree.mountFolder()};
    deps.watchVolumes = false;
    return deps;
}

namespace {

// Walks down one name per level and opens each match, so {"home", "ann"} opens home and then ann
// inside it. If a name is not found the walk stops, and the levels opened so far stay open.
void expand(QTreeView* outline, const QStringList& names)
{
    QModelIndex parent;
    for (const QString& name : names) {
        QAbstractItemModel* model = outline->model();
        // Children may be loaded on demand, and match() sees only rows the model already has, so
        // they are fetched first.
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        const QModelIndexList found = model->match(model->index(0, 0, parent), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        if (found.isEmpty())
            return;
        parent = found.front();
        outline->expand(parent);
    }
}

} // namespace

void writeSelectionScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme)
{
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    SelectionFixtureTree tree;
    if (!tree.isValid())
        return;
    for (bool missing : {false, true}) {
        AQVExclusionsNeoWndController window(fixtureEditor(tree, missing));
        QDialog* dialog = window.window();
        AQVExclusionsViewController* editor = window._excView();
        expand(editor->inclusionOutlineView(), {QStringLiteral("home"), QStringLiteral("ann")});
        // The top level of this outline is looked up by full path, the levels below it by plain
        // name.
        expand(editor->exclusionOutlineView(), {tree.path(QStringLiteral("home/ann/Documents")), QStringLiteral("Taxes")});
        if (missing) {
            QTreeView* exclusions = editor->exclusionOutlineView();
            // Rows count from zero, so this selects the third top-level row; fixtureEditor() adds
            // the missing Projects folder as the third inclusion.
            exclusions->setCurrentIndex(exclusions->model()->index(2, 0));
        }
        writer.write((missing ? QStringLiteral("selection-window-missing-folder") : QStringLiteral("selection-window")) + suffix,
                     dialog);
        dialog->hide();
    }

    QVOverrideOptionsViewController pane;
    pane.setSpecWords({QStringLiteral("quickbooks"), QStringLiteral("Dentrix")});
    pane.setOverride_upload(4);
    pane.resize(420, 300);
    writer.write(QStringLiteral("override-options-on") + suffix, &pane);
    // Works on the same pane, so the "on" picture has to be written before this action changes it.
    pane.defaultButtonAction(QVOverrideOptionsViewController::kDefaultSwitchTag);
    writer.write(QStringLiteral("override-options-off") + suffix, &pane);

    // Both switches, off and on.
    QWidget switches;
    // The layout belongs to the switches widget, so each control added to it becomes a child of
    // that widget and is freed with it. The order is large off, small off, large on, small on.
    auto* row = new QHBoxLayout(&switches);
    for (bool on : {false, true}) {
        auto* large = new TMSliderNeoControl;
        auto* small = new TMSliderNeoControlSmall;
        large->setState(on);
        small->setState(on);
        row->addWidget(large);
        row->addWidget(small);
    }
    writer.write(QStringLiteral("slider-switches") + suffix, &switches);
}
