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
#include <QTreeView>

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
        service->snapshotFile = listing.filePath("listing");
        service->knownPaths = {"/docs/a.txt", "/docs/inner/b.txt", "/top.txt", "/docs", "/docs/inner"};
        ASSERT_TRUE(DirSnapshot(root).writeToFile(service->snapshotFile, QStringLiteral("backup")));
    }

    QRNeoAppDelegate::Prompts prompts()
    {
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
        return ready.wait(10000) && !ready.isEmpty();
    }

    QRBackupSharedConfig& config()
    {
        if (!m_config) {
            QRBackupSharedConfig::Dependencies none;
            none.readPassword = [](const QString&, QString*) { return platform::Error("test", 1, "none"); };
            none.requestAccountInfo = [](const QUrl&, const QVariantMap&, const QString&) {
                return std::optional<QVariantMap>();
            };
            m_config = std::make_unique<QRBackupSharedConfig>(std::nullopt, std::move(none));
        }
        return *m_config;
    }

    static QStringList rows(const QTreeView* view, const QModelIndex& parent = QModelIndex())
    {
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(parent); ++row)
            names << view->model()->index(row, 0, parent).data().toString();
        return names;
    }

    static void select(QRNeoAppDelegate& delegate, const QString& folder, const QStringList& names)
    {
        selectItems(delegate, folder, names);
    }

    platform::testing::TemporaryHome home;
    QTemporaryDir tree, listing;
    std::shared_ptr<ScriptedRestoreService> service = std::make_shared<ScriptedRestoreService>();
    QNeoRestoreClient client{service, {std::chrono::milliseconds(200), std::chrono::seconds(2)}};
    std::unique_ptr<QRBackupSharedConfig> m_config;
    int quitQuestions = 0;
    bool quitAnswer = false;
    int notReadyAlerts = 0;
};
