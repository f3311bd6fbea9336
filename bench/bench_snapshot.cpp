// Speed and memory of the snapshot engine at scale: in-memory trees of 10^5 and 10^6 items for
// the comparisons and the snapshot files, and a real walk over a generated folder set beside the
// `find` floor. Run: build/bench/bench_snapshot (QV_BENCH_FILES sets the walked folder's size).
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/scan_utils.h"
#include "platform/cli/StandardOptions.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Builds an input, times an engine call on it in the loop, and reports figures as counters.
// Synthetic trees feed the comparisons, digests, saves and loads, while the walk reads a folder
// generated on disk. The loads and the walk hand the trees of their loops to recordTreeAndDrop,
// which stops the clock, notes the heap per item and frees the tree. The walk and the file digest
// are also set beside an outside program run by fastestRun. Files go to one shared scratch folder,
// which main checks before it runs the benchmarks.
extern char** environ;

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerGroup = 100;
constexpr int kChangeEvery = 100;  // 1% of the files change between two snapshots
constexpr int kDefaultWalkFiles = 100000;
constexpr int kMaxWalkFiles = 1000000;
// 256 MiB, or 268435456 bytes. BM_SHA1File writes blocks of 1 MiB, so keep this a multiple of
// that, or the file would be longer than the size its rates use.
constexpr int64_t kHashedFileBytes = 256ll << 20;
constexpr int kExternalRuns = 3;

QTemporaryDir& scratch()
{
    // Made on the first call and removed with its contents when the static is destroyed at exit.
    static QTemporaryDir dir;
    return dir;
}

std::string scratchPath(const std::string& name)
{
    return scratch().filePath(QString::fromStdString(name)).toStdString();
}

std::string folderName(int index)
{
    char name[32];
    // Groups share this pattern: folder_00000 is a group and also the first folder inside it,
    // without a clash because they lie on different levels.
    std::snprintf(name, sizeof name, "folder_%05d", index);
    return name;
}

std::string fileName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "file_%07d.dat", index);
    return name;
}

// A tree of `files` files, 100 per folder, 100 folders per group folder. With `changed`, every
// hundredth file has a newer time.
DSNodePtr syntheticTree(int files, bool changed)
{
    DSNodePtr root = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
    DSNode* group = nullptr;
    DSNode* folder = nullptr;
    for (int i = 0; i < files; ++i) {
        const int folderIndex = i / kFilesPerFolder;
        // The group comes first because the folder hangs from it. File 10000 gives folder index
        // 100, so group folder_00001 is made and then folder_00100 inside it.
        if (i % kFilesPerFolder == 0) {
            if (folderIndex % kFoldersPerGroup == 0)
                group = DSNodeCreateWithParent(root.get(), folderName(folderIndex / kFoldersPerGroup), 4096, 1, 1,
                                               DSNodeTypeDirectory);
            folder = DSNodeCreateWithParent(group, folderName(folderIndex), 4096, 1, 1, DSNodeTypeDirectory);
        }
        // For i = 200 the time is 1700000200, or 1700000201 with the change. Sizes and folder
        // times don't depend on the flag, so two such trees differ only in file times.
        const int64_t mtime = 1700000000 + i + (changed && i % kChangeEvery == 0 ? 1 : 0);
        DSNodeCreateWithParent(folder, fileName(i), 1000 + i % 5000, mtime, mtime, DSNodeTypeFile);
    }
    return root;
}

uint64_t countNodes(const DSNode* node)
{
    // The node itself counts too, so 100000 files give 1 root + 10 groups + 1000 folders + 100000
    // files = 101011.
    uint64_t count = 1;
    for (const DSNode* child : node->children())
        count += countNodes(child);
    return count;
}

size_t heapInUse()
{
    // Adds the blocks malloc maps on their own, which the arena figure leaves out. The sum covers
    // the whole process, so only the difference of two readings tells the size of a tree.
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

// Notes the size of a tree made in the timed part and its heap per item, then frees it untimed.
void recordTreeAndDrop(benchmark::State& state, DSNodePtr root, size_t heapBefore)
{
    // The tree arrives by value, so it is owned here and can be freed before the clock runs again.
    // Callers read heapBefore just before making the tree, since anything else allocated in
    // between would count as part of it.
    state.PauseTiming();
    const uint64_t nodes = root ? countNodes(root.get()) : 0;
    state.counters["nodes"] = double(nodes);
    if (nodes)
        state.counters["bytes_per_node"] = double(heapInUse() - heapBefore) / double(nodes);
    root.reset();
    state.ResumeTiming();
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Runs a program without a shell, its output discarded; the fastest of a few runs, in seconds.
double fastestRun(std::vector<std::string> arguments)
{
    // The pointers lead into the strings of the by-value parameter, which stays unchanged through
    // the runs. posix_spawnp finds the end of the list by the closing null.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    double best = 1e9;
    for (int run = 0; run < kExternalRuns; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        // 0 stands for no measurement, and callers test for it before they divide.
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            return 0;
        int status = 0;
        waitpid(pid, &status, 0);
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
        posix_spawn_file_actions_destroy(&actions);
    }
    return best;
}

// Sends standard error to /dev/null while alive: the database functions report every step there.
class QuietStandardError {
public:
    // The duplicate keeps the real standard error open while descriptor 2 points to /dev/null; the
    // destructor needs it to switch back.
    QuietStandardError() : m_saved(dup(STDERR_FILENO))
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStandardError()
    {
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved;
};

// ---- Comparisons ---------------------------------------------------------------------------

void BM_TimeStampCompare(benchmark::State& state)
{
    // For the 100000 argument the two trees differ in the times of 1000 files. Both are built
    // before the loop, so making them isn't timed.
    const DSNodePtr older = syntheticTree(int(state.range(0)), false);
    const DSNodePtr newer = syntheticTree(int(state.range(0)), true);
    for (auto _ : state) {
        DSPathArray added, deleted, modified;
        DSNodeCompareSnapshots(newer.get(), older.get(), &added, &deleted, &modified);
        benchmark::DoNotOptimize(modified.data());
        state.counters["modified"] = double(modified.size());
    }
    state.counters["nodes"] = double(countNodes(newer.get()));
}

void BM_HashCompare(benchmark::State& state)
{
    const DSNodePtr remote = syntheticTree(int(state.range(0)), false);
    const DSNodePtr local = syntheticTree(int(state.range(0)), true);
    // This program never creates that path: the trees exist in memory alone, with no files behind
    // them.
    const QString base = QString::fromStdString(scratchPath("not-on-disk"));
    for (auto _ : state) {
        // Digests are computed afresh on every comparison, as the engine does.
        const QVariantMap result = DirSnapshot::compareWithSnapshotUsingHashesWith(local.get(), remote.get(), false, {}, base);
        state.counters["modified"] = double(result.value(DirSnapshotModifiedPathsKey).toList().size());
    }
    state.counters["nodes"] = double(countNodes(local.get()));
}

void BM_ComputeHashes(benchmark::State& state)
{
    const DSNodePtr root = syntheticTree(int(state.range(0)), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(DSNodeComputeHashes(root.get()));
    state.counters["nodes"] = double(countNodes(root.get()));
}

// ---- Snapshot files ------------------------------------------------------------------------

void BM_TextSave(benchmark::State& state)
{
    const DSNodePtr root = syntheticTree(int(state.range(0)), false);
    const std::string file = scratchPath("text-" + std::to_string(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DSNodeSaveSnapshot(root.get(), file));
    struct stat status {};
    stat(file.c_str(), &status);
    state.counters["file_MB"] = double(status.st_size) / 1e6;
}

void BM_TextLoad(benchmark::State& state)
{
    const std::string file = scratchPath("text-" + std::to_string(state.range(0)));
    // Writes its own input, as a filter may leave BM_TextSave out. The temporary tree is freed at
    // the end of this statement, before the first heap reading.
    DSNodeSaveSnapshot(syntheticTree(int(state.range(0)), false).get(), file);
    for (auto _ : state) {
        const size_t before = heapInUse();
        recordTreeAndDrop(state, DSNodeLoadSnapshotWithSHA1(file, 0), before);
    }
}

void BM_DatabaseSave(benchmark::State& state)
{
    const DSNodePtr root = syntheticTree(int(state.range(0)), false);
    const std::string file = scratchPath("db-" + std::to_string(state.range(0)));
    // Lives until the function returns, so the saves of the whole loop are silenced.
    const QuietStandardError quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(DSNodeSaveSnapshotDBWithSHA1(root.get(), file, 0));
}

void BM_DatabaseLoad(benchmark::State& state)
{
    const std::string file = scratchPath("db-" + std::to_string(state.range(0)));
    const QuietStandardError quiet;
    DSNodeSaveSnapshotDBWithSHA1(syntheticTree(int(state.range(0)), false).get(), file, 0);
    for (auto _ : state) {
        const size_t before = heapInUse();
        recordTreeAndDrop(state, DSNodeLoadSnapshotDBWithSHA1(file), before);
    }
}

// ---- Memory --------------------------------------------------------------------------------

void BM_TreeMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const size_t before = heapInUse();
        DSNodePtr root = syntheticTree(int(state.range(0)), false);
        const uint64_t nodes = countNodes(root.get());
        state.counters["bytes_per_node"] = double(heapInUse() - before) / double(nodes);
        state.counters["nodes"] = double(nodes);
    }
}

// ---- The real walk and file digests --------------------------------------------------------

int walkFileCount()
{
    const char* requested = std::getenv("QV_BENCH_FILES");
    const int files = requested ? std::atoi(requested) : kDefaultWalkFiles;
    // Text that isn't a number gives 0 from atoi and is raised to 100, one full folder; 5000000 is
    // cut to 1000000.
    return std::clamp(files, kFilesPerFolder, kMaxWalkFiles);
}

// The generated folder, made once: files of a few bytes, 100 per folder.
const std::string& walkedFolder()
{
    static const std::string root = [] {
        const std::string path = scratchPath("walked");
        mkdir(path.c_str(), 0755);
        std::string group, folder;
        for (int i = 0; i < walkFileCount(); ++i) {
            const int folderIndex = i / kFilesPerFolder;
            if (i % kFilesPerFolder == 0) {
                if (folderIndex % kFoldersPerGroup == 0) {
                    group = path + "/" + folderName(folderIndex / kFoldersPerGroup);
                    mkdir(group.c_str(), 0755);
                }
                folder = group + "/" + folderName(folderIndex);
                mkdir(folder.c_str(), 0755);
            }
            const int fd = open((folder + "/" + fileName(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            // Lengths run from 1 to 8 bytes and the text has 8, so the write stays inside it. A
            // file that can't be opened is skipped.
            if (fd >= 0) {
                (void)!write(fd, "snapshot", 1 + i % 8);
                close(fd);
            }
        }
        return path;
    }();
    return root;
}

void BM_Walk(benchmark::State& state)
{
    const std::string& folder = walkedFolder();
    DSNodeCreateDirectorySnapshot(folder);  // warm the caches, as find below has them warm
    double fastest = 1e9;
    for (auto _ : state) {
        const size_t before = heapInUse();
        // Timed by hand because the ratio below sets the fastest walk against the fastest run of
        // find. The reading ends before recordTreeAndDrop, so counting and freeing stay out of it.
        const auto start = std::chrono::steady_clock::now();
        DSNodePtr root = DSNodeCreateDirectorySnapshot(folder);
        fastest = std::min(fastest, seconds(std::chrono::steady_clock::now() - start));
        recordTreeAndDrop(state, std::move(root), before);
    }
    // Printing size and time makes find look up attributes as well as names.
    const double find = fastestRun({"find", folder, "-printf", "%s %T@\n"});
    state.counters["find_s"] = find;
    state.counters["walk_per_find"] = find > 0 ? fastest / find : 0;
}

void BM_SHA1File(benchmark::State& state)
{
    const std::string file = scratchPath("hashed");
    {
        std::vector<char> block(1 << 20, 'q');
        FILE* out = std::fopen(file.c_str(), "wb");
        for (int64_t written = 0; out && written < kHashedFileBytes; written += int64_t(block.size()))
            std::fwrite(block.data(), 1, block.size(), out);
        if (out)
            std::fclose(out);
    }
    // Room for the 40 hex digits of a SHA-1 digest and the closing null.
    char hex[41];
    double fastest = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SHA1ForFileAtPath(file, hex));
        fastest = std::min(fastest, seconds(std::chrono::steady_clock::now() - start));
    }
    // The library wants the total over the passes, so 3 passes make 805306368 bytes. Its rate is
    // therefore an average, while MBps below comes from the fastest pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * kHashedFileBytes);
    const double sha1sum = fastestRun({"sha1sum", file});
    state.counters["sha1sum_MBps"] = sha1sum > 0 ? double(kHashedFileBytes) / 1e6 / sha1sum : 0;
    state.counters["MBps"] = double(kHashedFileBytes) / 1e6 / fastest;
}

constexpr int64_t kSmall = 100000;
constexpr int64_t kLarge = 1000000;

// Iterations fixes the number of passes, so the library doesn't choose one to fill its minimum
// time. Benchmarks run in the order listed, which puts this one before the others have used the
// heap.
BENCHMARK(BM_TreeMemory)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeStampCompare)->Arg(kSmall)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeHashes)->Arg(kSmall)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashCompare)->Arg(kSmall)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSave)->Arg(kSmall)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLoad)->Arg(kSmall)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseSave)->Arg(kSmall)->Arg(kLarge)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseLoad)->Arg(kSmall)->Arg(kLarge)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA1File)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"bench_snapshot",
        "Measures the snapshot engine (walk, diff, text and SQLite files) at up to a million files.",
        "Takes Google Benchmark's options, such as --benchmark_filter=REGEX and --benchmark_format=json."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    // Takes the options the library knows out of argv, so the check after it sees just the rest.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Stopping here keeps the benchmarks from building paths on a folder that doesn't exist.
    if (!scratch().isValid()) {
        std::fprintf(stderr, "No temporary folder for the benchmark.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
