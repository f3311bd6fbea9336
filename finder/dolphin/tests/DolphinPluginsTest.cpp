// The Dolphin plug-ins made as Dolphin makes them, fed by heartbeats posted on
// the session bus, with stand-ins of the tray application's command and window objects.

#include "finder/core/FinderContract.h"
#include "finder/dolphin/DolphinFinder.h"
#include "finder/dolphin/QuarnActionPlugin.h"
#include "finder/dolphin/QuarnOverlayPlugin.h"

#include <KFileItem>
#include <KFileItemListProperties>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace fc = findercontract;

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), int(text.size())); }

} // namespace

// The tray application's command object, recording each call.
class FakeTray : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veltranic.QuarnDrive_Vask.spacecommands")
public:
    // Each entry is a short verb and the raw JSON, so a test can check the method called and its
    // argument in one string.
    QStringList calls;

public slots:
    // The slot name is the D-Bus method name that the finder calls, so renaming it would make the
    // call fail. Q_SCRIPTABLE is needed because only scriptable slots are exported.
    Q_SCRIPTABLE void kQFinderSyncRUverStop(const QString &json) { calls << QStringLiteral("stop ") + json; }
    Q_SCRIPTABLE void kQFinderSyncDExcludeSyncPath(const QString &json) { calls << QStringLiteral("exclude ") + json; }
};

// The tray application's window object, recording each request.
class FakeTrayWindows : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veltranic.QuarnDrive_Vask.spacewindows")
public:
    QStringList calls;

public slots:
    Q_SCRIPTABLE void shareByEmail(const QStringList &paths) { record("share", paths); }
    Q_SCRIPTABLE void moveToSpace(const QStringList &paths) { record("move", paths); }
    Q_SCRIPTABLE void copyToSpace(const QStringList &paths) { record("copy", paths); }
    Q_SCRIPTABLE void startSync(const QStringList &paths) { record("start", paths); }

private:
    // Joins the list with a bar, so a request for two paths would read as move, a space, then both
    // paths with a bar between them, and still be one entry.
    void record(const char *what, const QStringList &paths)
    {
        calls << QString::fromLatin1(what) + QLatin1Char(' ') + paths.join(QLatin1Char('|'));
    }
};

class DolphinPluginsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test on the same temporary directory. Making a folder that already exists
    // succeeds and opening the file for writing truncates it, so the repetition does no harm. Sbc
    // only begins like S and must not count as lying inside it.
    void init()
    {
        QVERIFY(m_home.isValid());
        for (const char *folder : {"S/sub", "Sbc", "out"})
            QVERIFY(QDir(m_home.path()).mkpath(QString::fromLatin1(folder)));
        QFile file(path("S/sub/f.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void overlaysFollowTheHeartbeat()
    {
        // The finder is declared before the plug-in that points to it, so it is destroyed after
        // it.
        DolphinFinder finder;
        QuarnOverlayPlugin plugin(&finder, nullptr);
        QSignalSpy announced(&plugin, &KOverlayIconPlugin::overlaysChanged);
        // No heartbeat has arrived yet, so even the later sync folder has no icon.
        QVERIFY(plugin.getOverlays(url("S")).isEmpty());

        post(table({{"/R", "S"}}), status(qs(fc::kStatusCompleted)));
        // Runs the event loop until the signal has passed through the finder and the plug-in.
        // Checking at once would still see the empty cache.
        QVERIFY(announced.wait());
        // The empty name stands for the home directory itself. Only the root of the sync folder
        // gets the quarn icon, and items inside get sync.
        const QList<QPair<QString, QStringList>> synced = {
            {"", {}}, {"S", {"emblem-quarndrive-vask-quarn"}}, {"S/sub", {"emblem-quarndrive-vask-sync"}},
            {"S/sub/f.txt", {"emblem-quarndrive-vask-sync"}}, {"Sbc", {}}, {"out", {}}};
        for (const auto &[item, expected] : synced)
            QCOMPARE(plugin.getOverlays(url(item)), expected);
        // The path is that of a synced folder, but the scheme is not local, so no icon may appear.
        QVERIFY(plugin.getOverlays(QUrl(QStringLiteral("https://example.org") + path("S"))).isEmpty());

        // Drops the announcements of the first heartbeat, so the search below can only match the
        // second one.
        announced.clear();
        post(table({{"/R", "S"}}), status(qs(fc::kStatusTransfer), {"S/sub/f.txt"}));
        QVERIFY(announced.wait());
        // Only f.txt is uploading, yet the folder that holds it is announced with the upload icon,
        // while the root keeps its own.
        QVERIFY(announcedFor(announced, "S/sub", {"emblem-quarndrive-vask-upload"}));
        QCOMPARE(plugin.getOverlays(url("S")), QStringList{"emblem-quarndrive-vask-quarn"});
    }

    void menuCommandsReachTheTrayApplication()
    {
        QDBusConnection trayBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray"));
        QVERIFY2(trayBus.isConnected(), qPrintable(trayBus.lastError().message()));
        FakeTray tray;
        // Objects are registered before the bus name, so a caller that finds the name also finds
        // the object.
        QVERIFY(trayBus.registerObject(qs(fc::kCommandsPath), &tray, QDBusConnection::ExportScriptableSlots));
        QVERIFY(trayBus.registerService(qs(fc::kCommandsBusName)));
        FakeTrayWindows windows;
        QVERIFY(trayBus.registerObject(qs(fc::kWindowsPath), &windows, QDBusConnection::ExportScriptableSlots));
        QVERIFY(trayBus.registerService(qs(fc::kWindowsBusName)));

        DolphinFinder finder;
        QuarnOverlayPlugin overlays(&finder, nullptr);
        QuarnActionPlugin actions(&finder, nullptr);
        QSignalSpy announced(&overlays, &KOverlayIconPlugin::overlaysChanged);
        // The menu depends on this table. Until it arrives, S would be offered the commands for
        // items outside.
        post(table({{"/R", "S"}, {"/T", "Sbc"}}), status(qs(fc::kStatusCompleted)));
        QVERIFY(announced.wait());

        // Each pair is a selection and the titles expected for it in menu order. A selection that
        // mixes a root with an inner folder, or a synced item with an outside one, gets no menu.
        const QList<QPair<QStringList, QStringList>> cases = {
            {{"S"}, {"Share by email", "Stop sync"}},
            {{"S", "Sbc"}, {"Stop sync"}},
            {{"S/sub"}, {"Share by email", "Exclude from sync"}},
            {{"S/sub/f.txt"}, {"Share by email"}},
            {{"S", "S/sub"}, {}},
            {{"out"}, {"Move to Space", "Copy to Space", "Start sync"}},
            {{"S/sub", "out"}, {}},
        };
        for (const auto &[selection, expected] : cases)
            QCOMPARE(titles(actions, selection), expected);

        QWidget parent;
        // The only entry for two roots is Stop sync, which sends one command for each path. With
        // Exclude from sync at index 1 for S/sub, that makes three calls.
        menuOf(actions, {"S", "Sbc"}, &parent).front()->trigger();
        menuOf(actions, {"S/sub"}, &parent).at(1)->trigger();
        // The calls are asynchronous, so this keeps the event loop running until all have arrived.
        // The content is compared only afterwards.
        QTRY_COMPARE(tray.calls.size(), 3);
        // The local paths have become remote ones: S is /R, Sbc is /T, and S/sub keeps its rest as
        // /R/sub.
        QCOMPARE(tray.calls, (QStringList{R"(stop {"remotePath":"/R"})", R"(stop {"remotePath":"/T"})",
                                          R"(exclude {"remotePath":"/R/sub"})"}));

        // The commands that need a window ask the tray application to show it.
        menuOf(actions, {"S/sub/f.txt"}, &parent).front()->trigger();
        // Triggers Move, Copy and Start in menu order. Together with the share request above, the
        // window object should see four calls.
        for (int i = 0; i < 3; ++i)
            menuOf(actions, {"out"}, &parent).at(i)->trigger();
        QTRY_COMPARE(windows.calls.size(), 4);
        QCOMPARE(windows.calls, (QStringList{"share " + path("S/sub/f.txt"), "move " + path("out"),
                                             "copy " + path("out"), "start " + path("out")}));
        // The named connection outlives this function, so names and objects are released by hand
        // while the fakes still exist. Each name goes before its object, so it does not point at a
        // missing one.
        trayBus.unregisterService(qs(fc::kWindowsBusName));
        trayBus.unregisterObject(qs(fc::kWindowsPath));
        trayBus.unregisterService(qs(fc::kCommandsBusName));
        trayBus.unregisterObject(qs(fc::kCommandsPath));
    }

private:
    QString path(const QString &relative) const
    {
        // An empty name gives the home directory without a trailing slash.
        return relative.isEmpty() ? m_home.path() : m_home.path() + QLatin1Char('/') + relative;
    }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    bool announcedFor(const QSignalSpy &spy, const QString &item, const QStringList &overlays) const
    {
        // Looks through all recorded signals, because one heartbeat may announce several items and
        // their order is not part of the test.
        for (const QList<QVariant> &signal : spy) {
            if (signal.at(0).toUrl() == url(item) && signal.at(1).toStringList() == overlays)
                return true;
        }
        return false;
    }

    // Turns short names into absolute local paths, the form in which the heartbeat carries them: S
    // becomes the home directory followed by /S.
    QVariantMap table(const QMap<QString, QString> &remoteToLocal) const
    {
        QVariantMap entries;
        for (auto it = remoteToLocal.begin(); it != remoteToLocal.end(); ++it)
            entries.insert(it.key(), path(it.value()));
        return entries;
    }

    QVariantMap status(const QString &name, const QStringList &uploading = {}) const
    {
        QVariantMap paths;
        // The paths go in as keys. The value 1 has no meaning to the finder, which reads only the
        // keys.
        for (const QString &item : uploading)
            paths.insert(path(item), 1);
        const QVariantMap upload{{qs(fc::kPathsKey), paths}};
        const QVariantMap info{{qs(fc::kStatusUploading), upload}};
        // The nesting mirrors what the finder unpacks: status name beside info, and in info the
        // uploading map with its paths.
        return {{qs(fc::kStatusKey), name}, {qs(fc::kInfoKey), info}};
    }

    // Posts the heartbeat as the tray application does, from a connection of its own.
    void post(const QVariantMap &table, const QVariantMap &status)
    {
        QDBusConnection poster = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("poster"));
        QVERIFY2(poster.isConnected(), qPrintable(poster.lastError().message()));
        QDBusMessage signal = QDBusMessage::createSignal(qs(fc::kNotificationPath), qs(fc::kNotificationInterface),
                                                         qs(fc::kNotificationSignal));
        // Exactly three arguments in this order, since the finder ignores other counts, matches
        // the first and reads the third.
        signal << qs(fc::kRefreshSignal) << QString()
               << QVariantMap{{qs(fc::kAllPathsInSyncKey), table}, {qs(fc::kStatusInfoKey), status}};
        // Success means that the message was queued, not that it was received, so callers wait for
        // the announcement.
        QVERIFY(poster.send(signal));
    }

    // Returns the entries of the submenu, or an empty list when the plug-in offers none. The
    // actions live as long as the parent widget, so it must outlive their use.
    QList<QAction *> menuOf(QuarnActionPlugin &plugin, const QStringList &selection, QWidget *parent)
    {
        KFileItemList items;
        for (const QString &item : selection)
            items << KFileItem(url(item));
        const QList<QAction *> top = plugin.actions(KFileItemListProperties(items), parent);
        if (top.isEmpty())
            return {};
        // QCOMPARE leaves its function with a bare return on failure, which does not compile in
        // one that returns a list; the lambda gives it a function without a result. A failure is
        // recorded, but the code after it still runs.
        [&] { QCOMPARE(top.size(), 1); QCOMPARE(top.front()->text(), QStringLiteral("QuarnDrive")); }();
        return top.front()->menu()->actions();
    }

    QStringList titles(QuarnActionPlugin &plugin, const QStringList &selection)
    {
        QWidget parent;
        QStringList result;
        // The texts are copied because the widget deletes the menu when this function ends.
        for (QAction *action : menuOf(plugin, selection, &parent))
            result << action->text();
        return result;
    }

    // Shared by the tests of this object and removed from disk when it is destroyed.
    QTemporaryDir m_home;
};

// Creates the QApplication that the menus and widgets need and whose event loop delivers the bus
// messages.
QTEST_MAIN(DolphinPluginsTest)
#include "DolphinPluginsTest.moc"
