// Cost of the start pass's look for files edited while the service was
// stopped in a way that kept their size and time, over a folder of synced
// files whose records are in the engine's table on disk: with the stamps
// stored (nothing read: one look at each file's stamp) against records
// without stamps (every file read and its digest compared, as a check by
// contents alone would do at every start), and with 1% of the files edited.
// Run: build/bench/bench_edits_keeping_time (QV_BENCH_FILES sets the number
// of files, 100000 by default).
#include "core/client/QVModificationTimeTable.h"
#include "core/snapshot/DirSnapshotChanges.h"
#include "core/sync/QVEditsKeepingTime.h"
#include "core/sync/QVSyncOperationDelegateBase.h"
#include "core/util/FileStamp.h"
#include "platform/cli/StandardOptions.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <time.h>

namespace {

constexpr int kDefaultFiles = 100000;
constexpr int kFilesPerFolder = 1000;
constexpr qsizetype kFileBytes = 4096;
constexpr qint64 kSyncedTime = 1700000000;
constexpr int kEditEvery = 100;

enum class Records { Stamped, WithoutStamps };

int fileCount()
{
    const char* value = std::getenv("QV_BENCH_FILES");
    return value ? std::atoi(value) : kDefaultFiles;
}

qint64 changeClockNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class TableRecords : public QVSyncOperationDelegateBase {
public:
    explicit TableRecords(const QString& database) : table(database) {}

    void forEachTransferRecordAtOrBelow(const QString& folder,
                                        const std::function<void(const QVTransferRecord&)>& visit) override
    {
        table.forEachRecordAtOrBelow(folder, visit);
    }
    void setStampOfFile(const QString&, const FileStamp&) override {}

    QVModificationTimeTable table;
};

// The synced folder and the records of its files, made once per kind of record.
struct SyncedFolder {
    QTemporaryDir home;
    QString root;
    std::unique_ptr<TableRecords> records;
    QStringList files;

    SyncedFolder(int count, Records kind)
    {
        root = home.filePath(QStringLiteral("Synced"));
        records = std::make_unique<TableRecords>(home.filePath(QStringLiteral("sync_mtimes.db")));
        QByteArray contents(kFileBytes, 'x');
        for (int index = 0; index < count; ++index) {
            const QString folder = root + QStringLiteral("/folder_%1").arg(index / kFilesPerFolder);
            if (index % kFilesPerFolder == 0)
                QDir().mkpath(folder);
            files << folder + QStringLiteral("/file_%1.dat").arg(index);
            contents.replace(0, 16, QByteArray::number(index).leftJustified(16, ' '));
            write(files.back(), contents);
        }
        // The stamps of the writes are behind the change clock before they are stored.
        const qint64 written = changeClockNow();
        while (changeClockNow() <= written)
            std::this_thread::yield();
        for (const QString& file : files) {
            const StampedDigest read = StampedDigest::of(file);
            records->table.setMtimeOfFile(file, kSyncedTime, read.digest,
                                          kind == Records::Stamped ? read.stamp : std::nullopt);
        }
    }

    static void write(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size() && file.flush())
            file.setFileTime(QDateTime::fromSecsSinceEpoch(kSyncedTime), QFileDevice::FileModificationTime);
    }

    void editSome()
    {
        for (qsizetype index = 0; index < files.size(); index += kEditEvery)
            write(files[index], QByteArray(kFileBytes, 'e'));
    }
};

void BM_StartPassLook(benchmark::State& state, Records kind, bool edited)
{
    SyncedFolder folder(fileCount(), kind);
    if (edited)
        folder.editSome();
    std::size_t found = 0;
    for (auto _ : state) {
        QVEditsKeepingTime edits(folder.root, *folder.records, {});
        found = edits.find(DirSnapshotChanges()).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = double(folder.files.size());
    state.counters["edits_found"] = double(found);
    state.counters["files_per_s"] = benchmark::Counter(double(folder.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_StartPassLook, stamped_nothing_edited, Records::Stamped, false)
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartPassLook, stamped_1pct_edited, Records::Stamped, true)
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartPassLook, every_file_read, Records::WithoutStamps, false)
    ->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"bench_edits_keeping_time",
        "Measures the start pass's look for files edited keeping their size and time (QV_BENCH_FILES files).",
        "Takes Google Benchmark's options, such as --benchmark_filter=REGEX and --benchmark_format=json."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
