/*
 * Builds a fake sysfs, mount table and device folder out of plain files, and hands their paths on
 * as VolumeSources. The constructor lays out the folders and a default mount table; tests then add
 * devices, images or another table before the volume layer reads them. The static helpers run
 * programs and read files for other tests too.
 */
#include "clone/service/tests/FixtureMachine.h"

#include "clone/engine/tests/support/FixtureTree.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qvclone::service::test {

using qvclone::test::makeDir;
using qvclone::test::writeFile;

FixtureMachine::FixtureMachine(std::string folder)
    : folder_(std::move(folder))
{
    makeDir(path("devices"));
    makeDir(path("class"));
    makeDir(path("dev"));
    sources_.sysBlockDir = path("class");
    sources_.mountInfoPath = path("mountinfo");
    sources_.devDir = path("dev");
    // A file of the test's: its disk is none of the machine's.
    sources_.serviceExecutable = path("mountinfo");
    // Device 253:1 is mounted at / until a test sets another table.
    setMountInfo("22 1 253:1 / / rw - ext4 /dev/vda1 rw\n");
}

void FixtureMachine::addDevice(const std::string& devicePath, const char* number, const char* sectors,
    bool partition, bool readOnly)
{
    const std::string folder = path("devices/" + devicePath);
    makeDir(folder);
    writeFile(folder + "/dev", std::string(number) + "\n");
    // As in sysfs, the count is in 512-byte sectors: "8192" stands for 4 MiB.
    writeFile(folder + "/size", std::string(sectors) + "\n");
    writeFile(folder + "/ro", readOnly ? "1\n" : "0\n");
    if (partition)
        writeFile(folder + "/partition", "1\n");
    const std::string name = std::filesystem::path(devicePath).filename();
    // "vda/vda1" becomes devices/vda/vda1 with the link class/vda1, so resolving the link reveals
    // the parent disk. Adding a name twice throws.
    std::filesystem::create_directory_symlink(folder, path("class/" + name));
}

bool FixtureMachine::makeImage(const std::string& device, const std::string& label, const std::string& uuid,
    const char* size)
{
    // -F is needed because the target is a plain file; the size at the end lets mkfs create it.
    return run({kMkfsExt4, "-q", "-F", "-L", label, "-U", uuid, path("dev/" + device), size});
}

void FixtureMachine::setMountInfo(const std::string& text)
{
    writeFile(path("mountinfo"), text);
}

bool FixtureMachine::canMakeImages()
{
    return access(kMkfsExt4, X_OK) == 0;
}

std::string FixtureMachine::readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FixtureMachine::run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of the arguments by this null, and does no PATH search for
    // argv[0].
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    // A program killed by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qvclone::service::test
