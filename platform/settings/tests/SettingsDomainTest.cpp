/*
 * Checks how a settings domain behaves on disk: where its file lives and with what mode, how
 * changes merge into it, what becomes of damaged, unreadable or unstorable content, and whether
 * threads and processes can change it at once without losing updates. Google Test builds a new
 * fixture for each fixture test, with a temporary home and a domain in it. Tests change the domain
 * through its own methods, then look at the result from outside: raw bytes, stat, a second
 * SettingsDomain or PropertyList. The process test also starts two helpers and reads the file in a
 * loop while they write.
 */
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"
#include "platform/testsupport/XmlReadBack.h"
#include "platform/values/FileIO.h"
#include "platform/values/PropertyList.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using platform::Error;
using platform::PropertyList;
using platform::SettingsDomain;
using platform::testing::TemporaryHome;

namespace {

// The helper program writes the same key as a literal of its own. The process test counts the
// entries below it, so the two spellings must stay equal.
const QString kBackupKey = QStringLiteral("QBackupD");
// One deadline covers both helpers together, not each in turn.
constexpr int kHelperTimeoutMsecs = 60000;
// A limit, not a delay: QSignalSpy::wait returns as soon as the signal arrives.
constexpr int kSignalTimeoutMsecs = 5000;

// Uses EXPECT because ASSERT returns without a value, which needs a void function. After a failed
// stat the test goes on with the zero-filled struct.
struct stat statOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// Truncates and rewrites the file in place, without the domain's lock. A failed ASSERT leaves only
// this helper; the calling test continues.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty result as an empty one, so comparing with
// non-empty bytes also shows that the file is there.
QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsDomainTest : public ::testing::Test {
protected:
    // Must stay above `domain`: members are built in this order and destroyed in reverse, so the
    // home is in place for the domain's whole life.
    TemporaryHome home;
    SettingsDomain domain{platform::kQuarnDomain};
};

} // namespace

TEST_F(SettingsDomainTest, LivesInAPrivateXmlFileInThePreferences)
{
    EXPECT_EQ(domain.filePath(), platform::paths::preferences() + "/com.veltranic.QuarnDrive-Vask.plist");
    // Building the object creates no file; the first change does.
    EXPECT_FALSE(domain.exists());
    EXPECT_TRUE(domain.dictionary().isEmpty());

    ASSERT_TRUE(domain.setValue(QStringLiteral("VaskAPIURL"), QStringLiteral("https://127.0.0.1:8443")));
    EXPECT_TRUE(domain.exists());
    // The mask drops the file type bits of st_mode and leaves the permissions: 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(statOf(domain.filePath()).st_mode & 0777, 0600u);
    EXPECT_EQ(statOf(domain.filePath() + ".lock").st_mode & 0777, 0600u);
    EXPECT_TRUE(readRaw(domain.filePath()).startsWith("<?xml"));
    // Asks a second object, because the one that made the change could answer from memory.
    EXPECT_EQ(SettingsDomain(platform::kQuarnDomain).value(QStringLiteral("VaskAPIURL")),
              QStringLiteral("https://127.0.0.1:8443"));
    // Nothing but the domain and its lock is left behind.
    EXPECT_EQ(QDir(platform::paths::preferences()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"com.veltranic.QuarnDrive-Vask.plist", "com.veltranic.QuarnDrive-Vask.plist.lock"}));
}

TEST_F(SettingsDomainTest, ChangesKeepEveryOtherKey)
{
    // Sets up two levels, so that the next change can be checked against a neighbour inside the
    // sub-dictionary (UseSSL) and one outside it (DebugLog).
    ASSERT_TRUE(domain.update([](QVariantMap& settings) {
        settings.insert(QStringLiteral("DebugLog"), true);
        settings.insert(kBackupKey, QVariantMap{{QStringLiteral("UseSSL"), true}, {QStringLiteral("chunkSize"), 0}});
    }));
    ASSERT_TRUE(domain.updateSubDictionary(
        kBackupKey, [](QVariantMap& backup) { backup.insert(QStringLiteral("chunkSize"), 2048000); }));
    // Removing a key that is not there counts as success.
    ASSERT_TRUE(domain.removeValue(QStringLiteral("absent")));
    ASSERT_TRUE(domain.setValue(QStringLiteral("LoadAtLogin"), QVariant())); // an empty value removes

    // Only chunkSize differs from the first update, 0 having become 2048000. LoadAtLogin must not
    // show up with an empty value.
    const QVariantMap expected{
        {QStringLiteral("DebugLog"), true},
        {kBackupKey, QVariantMap{{QStringLiteral("UseSSL"), true}, {QStringLiteral("chunkSize"), 2048000}}},
    };
    EXPECT_EQ(domain.dictionary(), expected);
    EXPECT_EQ(domain.subDictionary(kBackupKey), expected.value(kBackupKey).toMap());
}

TEST_F(SettingsDomainTest, ASubDictionaryOfAnotherKindIsReplaced)
{
    ASSERT_TRUE(domain.setValue(kBackupKey, QStringLiteral("not a dictionary")));
    // A value of the wrong kind reads as an empty dictionary, and the update below starts from
    // that same empty map, so Gzip ends up as its only entry.
    EXPECT_TRUE(domain.subDictionary(kBackupKey).isEmpty());
    ASSERT_TRUE(domain.updateSubDictionary(kBackupKey, [](QVariantMap& backup) { backup.insert("Gzip", false); }));
    EXPECT_EQ(domain.value(kBackupKey), (QVariantMap{{QStringLiteral("Gzip"), false}}));
}

TEST_F(SettingsDomainTest, ReadsAlwaysSeeTheLatestFile)
{
    // Lives through all the writes below, so anything it remembered from an earlier read would
    // show up as a stale value.
    SettingsDomain other(platform::kQuarnDomain);
    ASSERT_TRUE(domain.setValue(QStringLiteral("baseTime"), 900));
    // This read matters for the next step: it gives `other` a chance to remember 900 before the
    // file changes to 901.
    EXPECT_EQ(other.value(QStringLiteral("baseTime")), 900);
    // Same size, same second: only the file's identity tells them apart.
    ASSERT_TRUE(domain.setValue(QStringLiteral("baseTime"), 901));
    EXPECT_EQ(other.value(QStringLiteral("baseTime")), 901);
    // Written by someone else, in the binary form.
    ASSERT_TRUE(PropertyList::writeFile(domain.filePath(), QVariantMap{{QStringLiteral("baseTime"), 902}},
                                        PropertyList::Format::Binary));
    EXPECT_EQ(other.value(QStringLiteral("baseTime")), 902);
    // With the file gone, earlier values must go too: the last one read was 902, and now the value
    // is invalid.
    QFile::remove(domain.filePath());
    EXPECT_FALSE(other.exists());
    EXPECT_FALSE(other.value(QStringLiteral("baseTime")).isValid());
}

TEST_F(SettingsDomainTest, AnEmptyDomainIsCreatedButAnUnchangedOneNotRewritten)
{
    // The callback changes nothing, yet the file must appear, since there was none before.
    ASSERT_TRUE(domain.update([](QVariantMap&) {}));
    EXPECT_TRUE(domain.exists());
    ASSERT_TRUE(domain.setValue(QStringLiteral("a"), 1));
    // Replacing a file by renaming a new one over it gives the path another inode number, so an
    // equal number afterwards shows that no such replacement took place.
    const ino_t before = statOf(domain.filePath()).st_ino;
    // Attached after the first write of `a`, so the count covers only the repeated one.
    QSignalSpy changed(&domain, &SettingsDomain::changed);
    ASSERT_TRUE(domain.setValue(QStringLiteral("a"), 1));
    EXPECT_EQ(statOf(domain.filePath()).st_ino, before);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SettingsDomainTest, ADamagedFileIsMovedAsideNotOverwritten)
{
    // writeRaw does not create folders, and no change to the domain has been made yet that could
    // have done so.
    ASSERT_TRUE(platform::paths::ensureFolder(platform::paths::preferences()));
    // Three ways to be unusable: a binary header without a valid body, XML that breaks off, and a
    // well-formed document whose root is a list instead of a dictionary.
    const QByteArray damage[] = {QByteArray("bplist00\x01\x02\x03"), QByteArray("<plist><dict><key>a</key>"),
                                 PropertyList::toData(QVariantList{1, 2}, PropertyList::Format::Xml)};
    const QString aside = domain.filePath() + ".corrupt";
    // The name expected in each round: round 0 fills .corrupt, round 1 finds it taken and uses
    // .corrupt.1, round 2 uses .corrupt.2.
    const QString asideAgain[] = {aside, aside + ".1", aside + ".2"};
    for (int round = 0; round < 3; ++round) {
        writeRaw(domain.filePath(), damage[round]);
        // The path is occupied, but a file that does not hold a dictionary does not count as an
        // existing domain.
        EXPECT_FALSE(domain.exists());
        EXPECT_TRUE(domain.dictionary().isEmpty());
        // Reading alone changes nothing on disk.
        EXPECT_EQ(readRaw(domain.filePath()), damage[round]);

        ASSERT_TRUE(domain.setValue(QStringLiteral("round"), round));
        EXPECT_EQ(readRaw(asideAgain[round]), damage[round]) << round;
        // The new file starts from an empty dictionary; nothing is salvaged from the damaged one.
        EXPECT_EQ(domain.dictionary(), (QVariantMap{{QStringLiteral("round"), round}}));
    }
}

TEST_F(SettingsDomainTest, AnUnreadableFileStopsChanges)
{
    // A folder in the file's place opens but cannot be read, like a file
    // behind an I/O error: changing the domain must not replace it.
    ASSERT_TRUE(QDir().mkpath(domain.filePath() + "/keep"));
    Error error;
    // Unlike damaged content, which is moved aside, a failed read leaves the contents unknown, so
    // the change has to stop with its own error code.
    EXPECT_FALSE(domain.setValue(QStringLiteral("a"), 1, &error));
    EXPECT_EQ(error.domain, SettingsDomain::kErrorDomain);
    EXPECT_EQ(error.code, SettingsDomain::kErrorUnreadable);
    // The inner folder still being there shows that the outer one was neither moved aside nor
    // replaced.
    EXPECT_TRUE(QFileInfo(domain.filePath() + "/keep").isDir());
    EXPECT_TRUE(domain.dictionary().isEmpty());
}

TEST(SettingsDomain, NamesMustBePlainFileNames)
{
    TemporaryHome home;
    // An empty name, one with a path separator, one with a leading dot and the parent folder.
    for (const QString& name : {QString(), QStringLiteral("a/b"), QStringLiteral(".hidden"), QStringLiteral("..")}) {
        SettingsDomain domain(name);
        EXPECT_FALSE(domain.isValid());
        Error error;
        EXPECT_FALSE(domain.setValue(QStringLiteral("a"), 1, &error));
        EXPECT_EQ(error.code, SettingsDomain::kErrorInvalidName);
        EXPECT_TRUE(domain.dictionary().isEmpty());
    }
    // Also holds when the preferences folder was never made, as entryList is empty for a missing
    // folder.
    EXPECT_TRUE(QDir(platform::paths::preferences()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SettingsDomainTest, ValuesTheFileCannotHoldAreRefusedWhole)
{
    ASSERT_TRUE(domain.setValue(QStringLiteral("kept"), true));
    Error error;
    EXPECT_FALSE(domain.update(
        [](QVariantMap& settings) {
            // This value could be stored, but it shares an update with one that cannot, so it must
            // not reach the file either.
            settings.insert(QStringLiteral("fine"), 1);
            settings.insert(QStringLiteral("url"), QUrl(QStringLiteral("https://x.invalid")));
        },
        &error));
    EXPECT_EQ(error.code, PropertyList::kErrorUnsupported);
    EXPECT_EQ(domain.dictionary(), (QVariantMap{{QStringLiteral("kept"), true}}));
}

// Every XML reader refuses a file holding a character XML 1.0 cannot hold, so
// writing one would make the whole domain read as empty everywhere.
TEST_F(SettingsDomainTest, TextXmlCannotHoldIsRefusedAndTheFileStaysReadable)
{
    const QVariantMap kept{{QStringLiteral("VaskAPIURL"), QStringLiteral("https://127.0.0.1:8443")}};
    // Assigns the whole map rather than inserting, so the domain then holds exactly `kept`.
    ASSERT_TRUE(domain.update([&](QVariantMap& settings) { settings = kept; }));
    // The reference for every refused case: the file must stay the same byte for byte, not merely
    // hold equal values.
    const QByteArray before = readRaw(domain.filePath());
    struct Case {
        const char* label;
        QString text;
        // Whether the update is expected to succeed.
        bool stored;
    };
    // Two UTF-16 units for one character: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600. Each half
    // alone is illegal in XML, the pair is not.
    const QString surrogatePair = QString(QChar(0xD83D)) + QChar(0xDE00);
    const QList<Case> cases = {
        {"start of heading", QStringLiteral("/home/a/x") + QChar(0x01) + QStringLiteral("y"), false},
        {"escape", QString(QChar(0x1B)) + QStringLiteral("[31m"), false},
        {"vertical tab", QStringLiteral("a") + QChar(0x0B), false},
        {"form feed", QString(QChar(0x0C)), false},
        {"U+FFFE", QStringLiteral("a") + QChar(0xFFFE), false},
        {"U+FFFF", QString(QChar(0xFFFF)), false},
        {"lone high surrogate", QStringLiteral("a") + QChar(0xD800), false},
        {"lone low surrogate", QString(QChar(0xDC00)) + QStringLiteral("b"), false},
        {"tab, line feed, accents, emoji", QStringLiteral("a\tb\nc é ") + surrogatePair, true},
        {"delete and C1 controls (legal in XML 1.0)", QStringLiteral("a") + QChar(0x7F) + QChar(0x85), true},
    };
    for (const Case& c : cases) {
        // Keys and values both end up as text in the XML, so each text is tried in both places.
        for (const bool asKey : {false, true}) {
            const QString label = QStringLiteral("%1 as %2").arg(QLatin1String(c.label), asKey ? "key" : "value");
            // The text ends up inside QBackupD, then sub, so the check has to go down into nested
            // dictionaries.
            const QVariantMap nested = asKey ? QVariantMap{{c.text, true}} : QVariantMap{{QStringLiteral("p"), c.text}};
            Error error;
            const bool stored = domain.update(
                [&](QVariantMap& settings) { settings.insert(kBackupKey, QVariantMap{{QStringLiteral("sub"), nested}}); },
                &error);
            EXPECT_EQ(stored, c.stored) << qPrintable(label);
            EXPECT_EQ(platform::testing::xmlProblemOf(domain.filePath()), QString()) << qPrintable(label);
            if (!c.stored) {
                EXPECT_EQ(error.code, PropertyList::kErrorUnsupported) << qPrintable(label);
                EXPECT_TRUE(error.message.contains(QStringLiteral("cannot be stored in XML"))) << qPrintable(label);
                EXPECT_EQ(readRaw(domain.filePath()), before) << qPrintable(label);
                continue;
            }
            EXPECT_EQ(SettingsDomain(platform::kQuarnDomain).subDictionary(kBackupKey).value(QStringLiteral("sub")),
                      nested)
                << qPrintable(label);
            // Goes back to the kept contents, so that `before` stays the right reference for a
            // refused case that follows.
            ASSERT_TRUE(domain.update([&](QVariantMap& settings) { settings = kept; }));
        }
    }
    // The binary form holds any text; only the XML form refuses.
    Error error;
    const QString control = QStringLiteral("x") + QChar(0x01);
    // toData reports failure by returning no bytes, so the same text must give some in binary and
    // none in XML.
    EXPECT_FALSE(PropertyList::toData(control, PropertyList::Format::Binary, &error).isEmpty());
    EXPECT_TRUE(PropertyList::toData(control, PropertyList::Format::Xml, &error).isEmpty());
}

TEST_F(SettingsDomainTest, ThreadsNeverLoseEachOthersChanges)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    // Shared by all the threads, hence atomic; it is compared only after they have been joined.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The thread number is captured by value because the loop variable changes while the
        // thread runs. The rest may be references, since the threads are joined before those
        // objects go away.
        threads.emplace_back([&, thread] {
            // Half share the fixture's object, half have their own.
            std::unique_ptr<SettingsDomain> own;
            SettingsDomain* target = &domain;
            // Threads 1 and 3 get their own object, 0 and 2 share the fixture's, so both locking
            // within one object and locking between objects are tried.
            if (thread % 2) {
                own = std::make_unique<SettingsDomain>(platform::kQuarnDomain);
                target = own.get();
            }
            for (int round = 0; round < kRounds; ++round) {
                const bool ok = target->update([&](QVariantMap& settings) {
                    // Reading and writing the counter must be one step across threads: if two of
                    // them read 7, both write 8 and one increment is lost.
                    settings.insert("counter", settings.value("counter").toInt() + 1);
                    settings.insert(QStringLiteral("thread%1-%2").arg(thread).arg(round), round);
                });
                failures += ok ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const QVariantMap settings = domain.dictionary();
    EXPECT_EQ(settings.value("counter").toInt(), kThreads * kRounds);
    // 4 * 50 = 200 separate thread keys plus the counter make 201. The keys reveal a lost change
    // even where the counter happens to be right.
    EXPECT_EQ(settings.size(), kThreads * kRounds + 1);
}

TEST_F(SettingsDomainTest, ProcessesNeverLoseEachOthersChangesNorSeeHalfAFile)
{
    constexpr int kRounds = 150;
    const QStringList names{QStringLiteral("first"), QStringLiteral("second")};
    // Neither helper touches this key, so it must survive all their updates. It also makes sure
    // the file exists before the first read.
    ASSERT_TRUE(domain.setValue(QStringLiteral("VaskAPIURL"), QStringLiteral("https://127.0.0.1")));

    std::vector<std::unique_ptr<QProcess>> helpers;
    for (const QString& name : names) {
        auto helper = std::make_unique<QProcess>();
        helper->setProcessChannelMode(QProcess::ForwardedChannels);
        // The arguments follow the helper's order: domain, name, count. The macro has to expand to
        // a string literal with the program's path.
        helper->start(QStringLiteral(QV_SETTINGS_HELPER),
                      {platform::kQuarnDomain, name, QString::number(kRounds)});
        ASSERT_TRUE(helper->waitForStarted()) << helper->errorString().toStdString();
        helpers.push_back(std::move(helper));
    }
    // Meanwhile every read of the file, as any program would make it, must
    // find a whole document.
    int reads = 0;
    int damagedReads = 0;
    const auto running = [&] {
        for (const auto& helper : helpers) {
            helper->waitForFinished(0); // lets QProcess notice an exit
            if (helper->state() != QProcess::NotRunning)
                return true;
        }
        return false;
    };
    const QDeadlineTimer deadline(kHelperTimeoutMsecs);
    while (running() && !deadline.hasExpired()) {
        // New for each pass, so that one failed read is not counted again in later ones.
        Error error;
        // Goes through PropertyList instead of the domain, so the file itself must be whole at
        // every moment.
        PropertyList::readFile(domain.filePath(), &error);
        ++reads;
        damagedReads += error ? 1 : 0;
    }
    for (const auto& helper : helpers) {
        EXPECT_EQ(helper->state(), QProcess::NotRunning) << "the helper did not finish in time";
        // Has no effect on a helper that has ended. One that ran past the deadline is stopped
        // here, so the test does not leave it running.
        helper->kill();
        helper->waitForFinished();
        EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper->exitCode(), 0);
    }
    // Without at least one read, zero damaged reads would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(damagedReads, 0);

    const QVariantMap settings = domain.dictionary();
    EXPECT_EQ(settings.value(QStringLiteral("VaskAPIURL")), QStringLiteral("https://127.0.0.1"));
    // Two helpers with 150 rounds each give 300, both for the counter and for the keys in the
    // sub-dictionary.
    EXPECT_EQ(settings.value(QStringLiteral("counter")).toInt(), 2 * kRounds);
    const QVariantMap backup = domain.subDictionary(kBackupKey);
    EXPECT_EQ(backup.size(), 2 * kRounds);
    QStringList missing;
    for (const QString& name : names) {
        for (int round = 0; round < kRounds; ++round) {
            // Must match the key format in the helper, such as first-0 to first-149.
            const QString key = QStringLiteral("%1-%2").arg(name).arg(round);
            if (!backup.contains(key))
                missing.append(key);
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " lost, such as " << missing.value(0).toStdString();
}

TEST_F(SettingsDomainTest, ChangedIsEmittedForOwnAndOutsideChanges)
{
    domain.startWatching();
    QSignalSpy changed(&domain, &SettingsDomain::changed);
    ASSERT_TRUE(domain.setValue(QStringLiteral("a"), 1));
    // No event loop has run since the change, so the object's own change must be announced before
    // setValue returns.
    EXPECT_EQ(changed.count(), 1);

    SettingsDomain other(platform::kQuarnDomain);
    ASSERT_TRUE(other.setValue(QStringLiteral("b"), 2));
    // wait runs an event loop, which the notice of an outside change needs to arrive.
    ASSERT_TRUE(changed.wait(kSignalTimeoutMsecs));
    EXPECT_EQ(domain.value(QStringLiteral("b")), 2);

    // Edited in place, as a text editor may save it.
    changed.clear();
    writeRaw(domain.filePath(),
             PropertyList::toData(QVariantMap{{QStringLiteral("c"), 3}}, PropertyList::Format::Xml));
    ASSERT_TRUE(changed.wait(kSignalTimeoutMsecs));
    EXPECT_EQ(domain.value(QStringLiteral("c")), 3);
}
