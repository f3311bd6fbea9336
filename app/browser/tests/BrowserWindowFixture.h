/*
 * Sets up a browser window over a prepared snapshot and gives tests short ways to drive it and
 * read it back. SetUp() builds the window but loads nothing, so a test can still change the
 * settings, the services or the snapshot before it calls open(). After that the test emits view
 * signals or applies operations and compares the icon names, tree titles and snapshot entries. The
 * window works on the fixture's own services and config, so a test reads its requests and saved
 * settings from there.
 */
#pragma once

#include "app/browser/QSNeoBrowseViewController.h"
#include "app/browser/QSNeoQuarnSpaceController.h"
#include "app/browser/QSNeoTreeViewController.h"
#include "app/browser/tests/FakeBrowserServices.h"
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "app/browserkit/SnapshotTreeView.h"
#include "app/browserkit/tests/SnapshotFixture.h"
#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

// A browser window over the mixed fixture snapshot and fake services, in a
// temporary home so the browser settings start at their defaults.
class BrowserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.snapshot = browserkit::testing::mixedSnapshot();
        window = std::make_unique<QSNeoQuarnSpaceController>(services, config);
        // The spy is attached before anything is loaded, so alerts raised during loading are
        // counted too.
        alerts = std::make_unique<QSignalSpy>(window.get(), &QSNeoQuarnSpaceController::alertShown);
    }

    void open()
    {
        window->loadWindow();
        ASSERT_TRUE(window->hasSnapshot());
    }

    // With the defaults this is a successful operation with no destination. A rename, or a delete
    // into the trash, gives its target as the additional path.
    static QSNeoItemOperation operation(qint32 type, const QString& path, const QString& additionalPath = {},
                                        bool successful = true, qint32 direction = 0)
    {
        QSNeoItemOperation made;
        made.type = type;
        made.path = path;
        made.additionalPath = additionalPath;
        made.successful = successful;
        made.direction = direction;
        return made;
    }

    // The names come in the model's order, so comparing them checks the order of the icons as
    // well.
    QStringList iconNames() const
    {
        QStringList names;
        for (const auto& node : window->iconBrowser()->model()->nodes())
            names << node.name;
        return names;
    }

    // The titles under a folder of a tree, listing it when needed.
    static QStringList treeTitles(QSNeoTreeViewController* tree, const QString& folder)
    {
        SnapshotTreeModel* model = tree->model();
        // The root folder has no row of its own; as usual in Qt models, the invalid index stands
        // for it.
        const QModelIndex parent = folder == model->rootPath() ? QModelIndex() : model->indexForPath(folder);
        // Folders are listed only on demand, so this call can change the model, and some tests
        // call it just for that.
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        QStringList titles;
        for (int row = 0; row < model->rowCount(parent); ++row)
            titles << model->index(row, 0, parent).data().toString();
        return titles;
    }

    bool snapshotHas(const QString& path) const
    {
        // Empty attributes are taken to mean that the snapshot has no such item.
        return !window->remoteSnapshot()->attributesOfItemAtPath(path).isEmpty();
    }

    // The order of these members matters. The temporary home exists before the config that keeps
    // its settings there, and destruction runs backwards, so the window goes before the services
    // and config it uses.
    platform::testing::TemporaryHome home;
    QSNeoSpaceSharedConfig config{[] { return QString(); }, [] { return QVariantMap(); }};
    FakeBrowserServices services;
    std::unique_ptr<QSNeoQuarnSpaceController> window;
    std::unique_ptr<QSignalSpy> alerts;
};
