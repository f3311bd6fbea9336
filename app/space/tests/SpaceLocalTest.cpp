// What the file space keeps on this computer: the view settings with their
// defaults, the cache trim, and the preview thumbnails.
#include "app/space/QSNeoCacheTrimmer.h"
#include "app/space/QSNeoPreviewFetcher.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/space/QSNeoSpacePaths.h"

#include "platform/bus/tests/EventLoopWait.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

namespace {

using View = QSNeoSpaceSharedConfig;

// Reads the stored settings through a domain object of its own, so the tests compare what was
// written, not what a config holds in memory.
QVariantMap storedView()
{
    return platform::SettingsDomain(platform::kQuarnDomain).subDictionary(View::kSettingsKey);
}

// Replaces the whole view dictionary. The tests call it before they make a config, so that the
// config finds these values.
void storeView(const QVariantMap& view)
{
    platform::SettingsDomain(platform::kQuarnDomain).setValue(View::kSettingsKey, view);
}

// A config with a fixed account and, by default, no cache folder. The account has no user name,
// which is why the description checked further down shows an empty user.
QSNeoSpaceSharedConfig makeConfig(const QString& cache = QString())
{
    return QSNeoSpaceSharedConfig([cache] { return cache; }, [] { return QVariantMap{{"auth_token", "t"}, {"uuid", "U"}}; });
}

TEST(SpaceSettings, DefaultsAreWrittenBackWithExactlyTheSixKeys)
{
    // The temporary home has to exist before the first access to the settings, in this test as in
    // the others of this group.
    platform::testing::TemporaryHome home;
    const auto config = makeConfig();
    const auto settings = config.viewSettings();
    EXPECT_EQ(settings.maxCacheSize, 1000);
    EXPECT_EQ(settings.applicationIconSize, 180);
    EXPECT_EQ(settings.browserIconSize, 180);
    EXPECT_FALSE(settings.showHiddenFiles);
    EXPECT_EQ(settings.lastUsedView, 1);
    EXPECT_FALSE(settings.iconPreview);
    const QVariantMap stored = storedView();
    // A QVariantMap lists its keys in sorted order, so the comparison does not depend on the order
    // of writing. The limit read as maxCacheSize is stored under "cacheSize".
    EXPECT_EQ(QStringList(stored.keys()),
              QStringList({"applicationIconSize", "browserIconSize", "cacheSize", "iconPreview", "lastUsedView",
                           "showHiddenFiles"}));
    EXPECT_EQ(stored.value("cacheSize").toLongLong(), 1000);
}

TEST(SpaceSettings, OneMissingIconSizeResetsBothAndOtherKeysStay)
{
    platform::testing::TemporaryHome home;
    // The application icon size is missing, so the browser size of 64 is given up too and both
    // become 180. The limit of 5 and the unrelated key "other" must survive the write.
    storeView({{"browserIconSize", 64}, {"cacheSize", 5}, {"lastUsedView", 2}, {"iconPreview", true}, {"other", "kept"}});
    const auto config = makeConfig();
    EXPECT_EQ(config.viewSettings().browserIconSize, 180);
    EXPECT_EQ(config.viewSettings().maxCacheSize, 5);
    EXPECT_TRUE(config.viewSettings().iconPreview);
    EXPECT_EQ(storedView().value("applicationIconSize").toLongLong(), 180);
    EXPECT_EQ(storedView().value("browserIconSize").toLongLong(), 180);
    EXPECT_EQ(storedView().value("other"), "kept");
}

TEST(SpaceSettings, OnlyAMissingHiddenFilesKeyIsNotWritten)
{
    platform::testing::TemporaryHome home;
    // Holds all the view keys but the one for hidden files. Its absence alone causes no write, so
    // the stored map must stay equal to this one.
    const QVariantMap view{{"cacheSize", 7}, {"applicationIconSize", 90}, {"browserIconSize", 91},
                           {"lastUsedView", 0}, {"iconPreview", false}};
    storeView(view);
    auto config = makeConfig();
    EXPECT_EQ(storedView(), view);
    // The callback edits the settings and the result is saved; 90 is checked as well, because
    // saving one size must not reset the other.
    config.changeAndSave([](View::ViewSettings& s) { s.browserIconSize = 128; });
    EXPECT_EQ(storedView().value("browserIconSize").toLongLong(), 128);
    EXPECT_EQ(storedView().value("applicationIconSize").toLongLong(), 90);
}

TEST(SpaceSettings, AddressPortAndFolders)
{
    platform::testing::TemporaryHome home;
    platform::SettingsDomain domain(platform::kQuarnDomain);
    domain.setValue("QSyncVaskD", QVariantMap{{"qSyncVaskDUrl", "https://space.example"}});
    auto config = makeConfig(home.filePath("support/QuarnSync Vask/QuarnSpaceCache"));
    // The stored address names no port, so 443 is written into it explicitly.
    EXPECT_EQ(config.apiUrl(), QUrl("https://space.example:443"));
    EXPECT_EQ(config.apiPort(), 443);
    // The thumbnails lie beside the cache folder, not inside it: the last part of the cache path
    // is replaced by "thumbnails_icon".
    EXPECT_EQ(config.thumbnailsBasePath(), home.filePath("support/QuarnSync Vask/thumbnails_icon"));

    domain.setValue("QSyncVaskD", QVariantMap{{"qSyncVaskDUrl", "https://space.example:8443"}});
    auto other = makeConfig();
    EXPECT_EQ(other.apiUrl(), QUrl("https://space.example:8443"));
    EXPECT_EQ(other.apiPort(), 8443);
    // Without a cache folder the path is empty and the size zero, so no other folder is measured
    // in its place.
    EXPECT_EQ(other.cacheDir(), QString());
    EXPECT_EQ(other.currentCacheSize(), 0u);
}

TEST(SpaceSettings, RequestParametersCarryTheAccountsCredentialsAndTheServiceType)
{
    platform::testing::TemporaryHome home;
    const auto config = makeConfig();
    // The caller's own pair stays and three are added: the token and uuid from the account
    // callback, and the fixed service type.
    EXPECT_EQ(config.parametersWithObjectsAndKeys({{"filepath", "/a"}}),
              QVariantMap({{"filepath", "/a"}, {"auth_token", "t"}, {"uuid", "U"}, {"service", "qdisk"}}));
    EXPECT_EQ(config.description(), "QuarnSpaceVask, user: , uuid: U");
    // Set after the config was made and still picked up. No "QSyncVaskD" address is stored in this
    // test, so the address comes from this key and gets port 443 like the other.
    platform::SettingsDomain(platform::kQuarnDomain).setValue("VaskAPIURL", "https://app.example");
    EXPECT_EQ(config.apiUrl(), QUrl("https://app.example:443"));
}

TEST(SpaceSettings, CacheSizeCountsBothFoldersAndCleaningRemovesThem)
{
    platform::testing::TemporaryHome home;
    const QString cache = home.filePath("QuarnSpaceCache");
    ASSERT_TRUE(QDir().mkpath(cache + "/Docs"));
    QFile file(cache + "/Docs/a.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3'000'000, 'x'));
    // Closed before measuring, so that all 3,000,000 bytes are on disk and not partly in a buffer.
    file.close();
    auto config = makeConfig(cache);
    EXPECT_EQ(config.currentCacheSize(), 3'000'000u);
    config.cleanCache();
    EXPECT_FALSE(QFileInfo::exists(cache));
}

class CacheTrim : public ::testing::Test {
protected:
    // The age is given in seconds before now, so the larger number is the older file, and the trim
    // orders files by this time.
    void write(const QString& relative, qint64 bytes, qint64 age)
    {
        const QString path = m_dir.filePath("cache/" + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        // Flushed first, because a write at closing would set the modification time to now and
        // spoil the order.
        file.flush();
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age), QFileDevice::FileModificationTime);
    }
    QString cache() const { return m_dir.filePath("cache"); }
    QString thumbnails() const { return m_dir.filePath("thumbnails_icon"); }

    QTemporaryDir m_dir;
};

TEST_F(CacheTrim, RemovesOldestFilesUntilWithinTheLimit)
{
    write("old.bin", 600'000, 300);
    write("Docs/middle.bin", 600'000, 200);
    write("new.bin", 600'000, 100);
    ASSERT_TRUE(QDir().mkpath(thumbnails()));
    QFile thumb(thumbnails() + "/t.png");
    ASSERT_TRUE(thumb.open(QIODevice::WriteOnly));
    thumb.write(QByteArray(100'000, 'x'));
    thumb.close();
    QSNeoCacheTrimmer trimmer(cache(), thumbnails());
    // The limit of 1 is about a megabyte. Three files and the thumbnail make 1.9 MB; without
    // old.bin 1.3 MB remain, still too much, and without middle.bin 0.7 MB, which fits. The age
    // decides across folders, so a file in "Docs" goes before a newer one at the top.
    EXPECT_EQ(trimmer.trim(1), QStringList({cache() + "/old.bin", cache() + "/Docs/middle.bin"}));
    EXPECT_TRUE(QFileInfo::exists(cache() + "/new.bin"));
    EXPECT_TRUE(QFileInfo::exists(thumbnails() + "/t.png"));   // thumbnails count, never go
    EXPECT_TRUE(QFileInfo::exists(cache() + "/Docs"));          // folders never go
    EXPECT_TRUE(trimmer.trim(1).isEmpty());                      // within the limit now
}

TEST_F(CacheTrim, PassesOverAFileThatCannotBeRemovedAndEnds)
{
    // Empty and the oldest of all: it is tried first, although removing it would free nothing.
    write("stuck.bin", 0, 500);
    write("stuck2.bin", 900'000, 400);
    write("free.bin", 900'000, 100);
    const QString stuck = cache() + "/stuck.bin";
    const QString stuck2 = cache() + "/stuck2.bin";
    // This remover reports failure for the two stuck files. The trim has to go on to the next
    // oldest, free.bin, which brings 1.8 MB down to 0.9 MB, and it lists only what was really
    // removed.
    QSNeoCacheTrimmer trimmer(cache(), QString(), [&](const QString& path) {
        return path != stuck && path != stuck2 && QFile::remove(path);
    });
    EXPECT_EQ(trimmer.trim(1), QStringList({cache() + "/free.bin"}));
    EXPECT_TRUE(QFileInfo::exists(stuck2));
    // Nothing removable is left: the trim ends instead of trying for ever.
    EXPECT_TRUE(trimmer.trim(0).isEmpty());
}

TEST_F(CacheTrim, AFolderOfFoldersStopsAtOnce)
{
    // Folders without a single file: there is no candidate to remove even with a limit of zero,
    // and the search for the oldest file finds none.
    ASSERT_TRUE(QDir().mkpath(cache() + "/a/b"));
    EXPECT_TRUE(QSNeoCacheTrimmer(cache(), thumbnails()).trim(0).isEmpty());
    EXPECT_EQ(QSNeoCacheTrimmer(cache(), thumbnails()).oldestCachedFile(), std::nullopt);
}

// The checksum that PNG chunks carry, needed by the test that alters an image header. With the old
// checksum the image could be refused as damaged, and the size check would not be tested.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // char may be signed; without the cast a byte of 0x80 or more would be extended with ones
        // and disturb the upper 24 bits.
        crc ^= quint8(byte);
        // Subtracting the lowest bit from zero gives a mask of all ones when it is 1 and of all
        // zeros when it is 0, so the polynomial is applied only when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngOf(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fetcher is declared last and so destroyed first, before the bodies, the counter and the
// semaphore that its requests use.
class Previews : public ::testing::Test {
protected:
    // The first callback stands in for the download; the second maps a remote path to its
    // thumbnail file, confined to the temporary folder.
    Previews()
        : fetcher([this](const QString& path, const QDateTime&) { return request(path); },
                  [this](const QString& path) { return qsneospacepaths::confinedPath(m_dir.path(), path); })
    {
    }

    // Runs away from the test's thread, hence the atomic counter and flag. Bodies are not locked,
    // so a test fills them before it asks for a preview.
    std::optional<QByteArray> request(const QString& path)
    {
        // Counted before the possible wait, so the number shows requests that have started, not
        // only those that are done.
        ++requests;
        if (hold)
            released.acquire();
        return bodies.contains(path) ? std::optional<QByteArray>(bodies.value(path)) : std::nullopt;
    }

    QTemporaryDir m_dir;
    QMap<QString, QByteArray> bodies;
    std::atomic_int requests{0};
    std::atomic_bool hold{false};
    QSemaphore released;
    QSNeoPreviewFetcher fetcher;
};

TEST_F(Previews, OnePerModificationTime)
{
    bodies["/Pics/a.jpg"] = pngOf(QSize(40, 20));
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    QSignalSpy ready(&fetcher, &QSNeoPreviewFetcher::previewReady);
    // With no thumbnail stored, the call returns nothing and starts a request; the signal tells
    // when to ask again.
    EXPECT_FALSE(fetcher.previewFor("/Pics/a.jpg", modified, QSize(32, 32)));
    EXPECT_FALSE(fetcher.previewFor("/Pics/a.jpg", modified, QSize(32, 32)));   // already asked for
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(ready.first().first().toString(), "/Pics/a.jpg");
    const auto preview = fetcher.previewFor("/Pics/a.jpg", modified, QSize(32, 32));
    ASSERT_TRUE(preview);
    // 40 x 20 has to fit into 32 x 32: the width allows a factor of 0.8, the height 1.6. The
    // smaller one wins and gives 32 x 16.
    EXPECT_EQ(preview->size(), QSize(32, 16));   // scaled to fit
    EXPECT_EQ(requests, 1);
    // The thumbnail file carries the modification time of the remote file. This is what the next
    // step compares, where one second of difference makes it stale.
    EXPECT_EQ(QFileInfo(m_dir.filePath("Pics/a.jpg")).lastModified(), modified);

    // The remote file changed: the thumbnail is stale and asked for anew.
    EXPECT_FALSE(fetcher.previewFor("/Pics/a.jpg", modified.addSecs(1), QSize(32, 32)));
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(requests, 2);
}

TEST_F(Previews, OnlyImagesOutsideTheTrash)
{
    // Refused for the folder, for a type that is not previewed, or for having no extension at all.
    for (const QString path : {"/Trash/a.jpg", "/Pics/a.gif", "/Pics/clip.mov", "/Pics/notes"})
        EXPECT_FALSE(QSNeoPreviewFetcher::isPreviewCandidate(path)) << qPrintable(path);
    // The extension is compared without regard to case, and "/Trashcan" shows that the trash is
    // matched as a whole folder name, not as a prefix.
    for (const QString path : {"/Pics/photo.JPG", "/Trashcan/a.png", "/Docs/a.pdf"})
        EXPECT_TRUE(QSNeoPreviewFetcher::isPreviewCandidate(path)) << qPrintable(path);
}

TEST_F(Previews, AFailedOneIsNotAskedForAgainUntilTheFolderChanges)
{
    // No body is stored for this path, so the request comes back empty and counts as failed.
    EXPECT_FALSE(fetcher.previewFor("/Pics/missing.png", QDateTime(), QSize(32, 32)));
    fetcher.waitForDone();
    EXPECT_FALSE(fetcher.previewFor("/Pics/missing.png", QDateTime(), QSize(32, 32)));
    // Waits even though no request is expected; one started by mistake would otherwise be counted
    // too late to be noticed.
    fetcher.waitForDone();
    EXPECT_EQ(requests, 1);
    // Besides dropping queued work, this forgets the failures, so the same path is asked for once
    // more and the count goes from one to two.
    fetcher.cancelAll();
    EXPECT_FALSE(fetcher.previewFor("/Pics/missing.png", QDateTime(), QSize(32, 32)));
    fetcher.waitForDone();
    EXPECT_EQ(requests, 2);
}

TEST_F(Previews, QueuedRequestsAreCancelledWhenTheFolderChanges)
{
    // Must be set before the first request, so that each one that starts blocks and its place in
    // flight stays taken.
    hold = true;
    for (int i = 0; i < 12; ++i)
        fetcher.previewFor(QString("/Pics/%1.png").arg(i), QDateTime(), QSize(32, 32));
    // Once the counter reaches the limit, the places in flight are taken and blocked, and the rest
    // of the twelve wait in the queue.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return requests == QSNeoPreviewFetcher::kMaxInFlight; }));
    fetcher.cancelAll();
    // The last one asked for was still queued, so after the cancel it no longer counts as in
    // flight.
    EXPECT_FALSE(fetcher.isInFlight("/Pics/11.png"));
    // One permit for each blocked request. With fewer, waitForDone() would wait for ever.
    released.release(QSNeoPreviewFetcher::kMaxInFlight);
    fetcher.waitForDone();
    EXPECT_EQ(requests, QSNeoPreviewFetcher::kMaxInFlight);   // the seven still queued never ran
}

TEST_F(Previews, ADecompressionBombIsRefused)
{
    // A small PNG whose header promises 30000 x 30000 pixels.
    QByteArray& bomb = bodies["/Pics/bomb.png"];
    // A real one-pixel image is the base, so that only its stated size is out of order. Decoded at
    // 4 bytes a pixel, 30000 x 30000 would take 3.6 GB.
    bomb = pngOf(QSize(1, 1));
    const char size[] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};   // width and height of IHDR
    // The width starts at byte 16: 8 bytes of signature, 4 of chunk length and 4 of chunk type
    // come before it. 0x7530 is 30000, stored high byte first.
    bomb.replace(16, 8, QByteArray(size, 8));
    // The checksum covers the chunk type and the data but not the length, so it runs from byte 12
    // over 17 bytes and is itself stored at 12 + 17 = 29.
    const quint32 crc = crc32(bomb.mid(12, 17));                 // "IHDR" and its 13 bytes
    const char crcBytes[] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    bomb.replace(29, 4, QByteArray(crcBytes, 4));
    EXPECT_TRUE(QSNeoPreviewFetcher::decodeChecked(bomb).isNull());
    EXPECT_TRUE(QSNeoPreviewFetcher::decodeChecked("<svg/> not an image").isNull());
    // The counter-check: an ordinary small image passes, so the refusals above are not due to a
    // decoder that refuses everything.
    EXPECT_FALSE(QSNeoPreviewFetcher::decodeChecked(pngOf(QSize(8, 8))).isNull());

    fetcher.previewFor("/Pics/bomb.png", QDateTime(), QSize(32, 32));
    fetcher.waitForDone();
    // The refusal also holds on the full path through the fetcher: no thumbnail file is left
    // behind.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("Pics/bomb.png")));
}

} // namespace
