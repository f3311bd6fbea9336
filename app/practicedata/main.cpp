// Gives the user who asked, through pkexec, read access to the practice-data
// folders that the first backup includes: an ACL entry for that user alone on
// the folders (throughout) and the right to pass through their parents.
// Nobody else gains a right; no shell runs; every argument is checked first.
#include "app/practicedata/AclGrant.h"
#include "app/practicedata/PracticeDataAccessRequest.h"
#include "app/practicedata/PracticeDataVolume.h"
#include "platform/cli/StandardOptions.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

enum ExitCode { kDone = 0, kFailed = 1, kRefused = 2 };

int refuse(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    return kRefused;
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "quarndrive-vask-practice-data-access",
        "Gives the user who asks read access to the practice-data folders the first backup includes.",
        "Run by QuarnDrive Vask through pkexec, with the folders to open as arguments."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    if (::geteuid() != 0)
        return refuse("This program runs through pkexec.");
    // pkexec names the user who asked; nobody else can be given access.
    bool isNumber = false;
    const uid_t caller = uid_t(QByteArray(std::getenv("PKEXEC_UID")).toUInt(&isNumber));
    const passwd* account = isNumber && caller != 0 ? ::getpwuid(caller) : nullptr;
    if (!account)
        return refuse("No user asked through pkexec.");

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto request = PracticeDataAccessRequest::parse(
        arguments, practicedatavolume::volumePaths(QString::fromLocal8Bit(account->pw_name)), &error);
    if (!request) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return kRefused;
    }
    const AclGrant grant(caller);
    int status = kDone;
    for (const QString& tree : request->trees) {
        if (!grant.grantTree(tree, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            status = kFailed;
        }
    }
    for (const QString& folder : request->traverse) {
        if (!grant.grantTraverse(folder, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            status = kFailed;
        }
    }
    return status;
}
