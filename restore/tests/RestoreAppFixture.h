/*
 * Runs the restore application inside the test process, with a scripted service in place of the
 * real one. SetUp writes a small tree to disk and stores a snapshot of it as the listing that the
 * service gives out. A test then creates the application with makeDelegate(), waits for it with
 * started() and plays the service's part with reportOperation(). The application keeps using the
 * client, configuration and counters held here, so it must not outlive the fixture.
 */
#pragma once

#include "core/snapshot/DirSnapshot.h"
#include "platform/testsupport/TemporaryHome.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "restore/QRNeoAppDelegate.h"
#include "restore/tests/ScriptedRestoreService.h"
#include "restore/tests/SelectItems.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QAbstractItemModel>

// The restore application on a scripted service that hands out the listing
// of a small backed-up tree: /docs/a.txt, /docs/inner/b.txt, /music/x.ogg,
// /.hidden, /top.txt.
class RestoreAppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = tree.path();
        QDir(root).mkpath("docs/inner");
        QDir(root).mkpath("music");
        for (const char* file : {"docs/a.txt", "docs/inner/b.txt", "music/x.ogg", ".hidden", "top.txt"}) {
            QFile f(root + '/' + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // The listing has a temporary folder of its own, so the snapshot of `tree` does not
        // contain it.
        service->snapshotFile = listing.filePath("listing");
        // Kept by hand beside the listing: a path added to the tree above does not get in here by
        // itself.
        service->knownPaths = {"/docs/a.txt", "/docs/inner/b.txt", "/top.txt", "/docs", "/docs/inner"};
        // Paths in the listing start at `root`, so docs/a.txt below the temporary folder becomes
        // /docs/a.txt.
        ASSERT_TRUE(DirSnapshot(root).writeToFile(service->snapshotFile, QStringLiteral("backup")));
    }

    QRNeoAppDelegate::Prompts prompts()
    {
        // The answer is read when the question is asked, so a test may change quitAnswer after the
        // application was made.
        return {[this](QWidget*) {
                    ++quitQuestions;
                    return quitAnswer;
                },
                [this](QWidget*) { ++notReadyAlerts; }};
    }

    std::unique_ptr<QRNeoAppDelegate> makeDelegate()
    {
        return std::make_unique<QRNeoAppDelegate>(client, [this]() -> QRBackupSharedConfig& { return config(); },
                                                  prompts());
    }

    // Starts the application and waits until its window is built.
    bool started(QRNeoAppDelegate& delegate)
    {
        QSignalSpy ready(&delegate, &QRNeoAppDelegate::ready);
        delegate.start();
        // False when the signal does not come within ten seconds of start() returning.
        return ready.wait(10000) && !ready.isEmpty();
    }

    QRBackupSharedConfig& config()
    {
        if (!m_config) {
            // Both sources of account data are replaced: reading a password fails and an account
            // request brings nothing, so the tests depend on neither a stored password nor a
            // network.
            QRBackupSharedConfig::Dependencies none;
            none.readPassword = [](const QString&, QString*) { return platform::Error("test", 1, "none"); };
            none.requestAccountInfo = [](const QUrl&, const QVariantMap&, const QString&) {
                return std::optional<QVariantMap>();
            };
            m_config = std::make_unique<QRBackupSharedConfig>(std::nullopt, std::move(none));
        }
        return *m_config;
    }

public:
    // The names a view's model shows below `parent`, listing them first when they were not yet.
    static QStringList rows(QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
    {
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        QStringList names;
        for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->index(row, 0, parent).data().toString();
        return names;
    }

    // The service's report of an operation ("start" or "complete"), as the performer hears it.
    static void reportOperation(QRNeoAppDelegate& delegate, const char* notification, const QVariantMap& operation)
    {
        const QVariantMap info{{"operation", operation}};
        // Made a QByteArray because == on two plain character pointers would compare addresses.
        // Any text other than "start" is reported as a completion.
        if (QByteArray(notification) == "start")
            delegate.performer().didStartOperation(info);
        else
            delegate.performer().didCompletedOperation(info);
    }

protected:
    static void select(QRNeoAppDelegate& delegate, const QString& folder, const QStringList& names)
    {
        selectItems(delegate, folder, names);
    }

    platform::testing::TemporaryHome home;
    QTemporaryDir tree, listing;
    std::shared_ptr<ScriptedRestoreService> service = std::make_shared<ScriptedRestoreService>();
    // Initialised from `service`, which therefore has to be declared above it.
    QNeoRestoreClient client{service, {std::chrono::milliseconds(200), std::chrono::seconds(2)}};
    std::unique_ptr<QRBackupSharedConfig> m_config;
    int quitQuestions = 0;
    // Quitting is refused unless a test says otherwise.
    bool quitAnswer = false;
    int notReadyAlerts = 0;
};
