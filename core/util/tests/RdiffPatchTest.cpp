/*
 * Makes signatures and deltas with librsync, applies them with patchFileAtPath and compares the
 * output file with the intended target byte for byte. The data is pseudo-random but repeatable, so
 * a failing case fails again on the next run. The error cases also check the folder's contents,
 * because a patch that fails must neither leave a partial output nor damage an existing one.
 */
#include "FileFixture.h"
#include "RsyncTestSupport.h"

#include "core/util/FileUtilities.h"

namespace {

using RdiffPatch = FileFixture;

// A linear congruential generator: the same seed gives the same bytes, and the unsigned arithmetic
// wraps without undefined behaviour. The byte is taken from bits 16 to 23 because the low bits of
// such a generator repeat quickly. Seed 1 steps to 1103527590, which shifted right by 16 is 16838,
// so the first byte is 0xC6.
QByteArray pseudoRandom(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = char(seed >> 16);
    }
    return data;
}

TEST_F(RdiffPatch, PatchRebuildsTheNewVersion)
{
    const QByteArray basis = pseudoRandom(3 * 1024 * 1024, 1);
    struct Case {
        const char* name;
        QByteArray target;
    };
    QByteArray editedAtStart = basis;
    // 150 bytes replace 100, so the rest moves by 50 and no longer lines up with the signature's
    // 512-byte blocks.
    editedAtStart.replace(0, 100, pseudoRandom(150, 2));  // the delta ends with one long copy
    QByteArray editedInMiddle = basis;
    editedInMiddle.insert(basis.size() / 2, "inserted bytes");
    const Case cases[] = {
        {"unchanged", basis},
        {"edited at start", editedAtStart},
        {"edited in middle", editedInMiddle},
        {"replaced", pseudoRandom(10000, 3)},
        {"emptied", QByteArray()},
    };
    const QString basisPath = writeFile("basis", basis);
    const QByteArray signature = rsynctest::signatureOf(basis);
    for (const Case& c : cases) {
        const QByteArray delta = rsynctest::deltaBetween(signature, c.target);
        // Even an emptied or unchanged target has a delta with a header and an end command, so an
        // empty one means that the librsync job failed.
        ASSERT_FALSE(delta.isEmpty()) << c.name;
        platform::Error error;
        // All cases write to the same path, so from the second one on the patch must also replace
        // an existing output.
        EXPECT_TRUE(patchFileAtPath(basisPath, delta, path("out"), &error)) << c.name;
        EXPECT_TRUE(error.isNull()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
        EXPECT_TRUE(readFile(path("out")) == c.target) << c.name;
    }
}

TEST_F(RdiffPatch, ErrorCodes)
{
    const QByteArray basis = pseudoRandom(20000, 4);
    const QString basisPath = writeFile("basis", basis);
    const QByteArray delta = rsynctest::deltaBetween(rsynctest::signatureOf(basis), pseudoRandom(20000, 5));
    QByteArray corrupt = delta;
    // The first four bytes of a delta are its magic number, so index 4 is the first command.
    corrupt[4] = char(0xee);  // no such delta command

    struct Case {
        const char* name;
        QString basis;
        QByteArray delta;
        QString output;
        int code;
    };
    const Case cases[] = {
        {"empty delta", basisPath, QByteArray(), path("out"), kQVRdiffPatchIncomplete},
        {"cut delta", basisPath, delta.left(delta.size() / 2), path("out"), kQVRdiffPatchIncomplete},
        {"bad magic", basisPath, "garbage!", path("out"), kQVRdiffPatchIncomplete},
        {"corrupt command", basisPath, corrupt, path("out"), kQVRdiffPatchIncomplete},
        {"missing basis", path("missing"), delta, path("out"), kQVRdiffBasisMissing},
        {"output not creatable", basisPath, delta, path("no/such/folder/out"), kQVRdiffCannotStartPatch},
    };
    for (const Case& c : cases) {
        platform::Error error;
        EXPECT_FALSE(patchFileAtPath(c.basis, c.delta, c.output, &error)) << c.name;
        EXPECT_EQ(error, platform::Error(QVRdiffErrorDomain, c.code)) << c.name;
        // Nothing half-written is left for a caller to take for the file.
        EXPECT_EQ(QDir(m_home.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"basis"}) << c.name;
    }
    // No error place is needed.
    EXPECT_FALSE(patchFileAtPath(basisPath, delta.left(delta.size() / 2), path("out"), nullptr));
    EXPECT_FALSE(QFile::exists(path("out")));
}

TEST_F(RdiffPatch, AFailedPatchLeavesAnEarlierOutputAlone)
{
    const QByteArray basis = pseudoRandom(20000, 8);
    const QString basisPath = writeFile("basis", basis);
    const QByteArray target = pseudoRandom(30000, 9);
    const QByteArray delta = rsynctest::deltaBetween(rsynctest::signatureOf(basis), target);
    writeFile("out", "earlier");
    // With just the last 10 bytes gone, most of the new content can be produced before the failure
    // shows. The earlier file may therefore be replaced only once the whole delta has been
    // applied.
    EXPECT_FALSE(patchFileAtPath(basisPath, delta.left(delta.size() - 10), path("out"), nullptr));
    EXPECT_EQ(readFile(path("out")), QByteArray("earlier"));
    EXPECT_TRUE(patchFileAtPath(basisPath, delta, path("out"), nullptr));
    EXPECT_EQ(readFile(path("out")), target);
}

TEST_F(RdiffPatch, DeltaComputationOnlyChecksItsInputs)
{
    const QString file = writeFile("file", pseudoRandom(5000, 6));
    const QByteArray signature = rsynctest::signatureOf(pseudoRandom(5000, 7));
    bool called = false;
    const DeltaBlock block = [&](const QByteArray&) { called = true; };

    platform::Error error;
    EXPECT_FALSE(computeDeltaForFileAtPath(file, "bad", block, &error));
    EXPECT_EQ(error.code, kQVRdiffCannotLoadSignature);
    // Cleared so that the code from the previous call cannot satisfy the next check.
    error = {};
    EXPECT_FALSE(computeDeltaForFileAtPath(path("missing"), signature, block, &error));
    EXPECT_EQ(error.code, kQVRdiffCannotOpenFile);
    error = {};
    EXPECT_FALSE(computeDeltaForFileAtPath(file, signature, block, &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(called);
}

} // namespace
