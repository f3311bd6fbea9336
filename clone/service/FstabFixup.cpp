#include "clone/service/FstabFixup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvclone::service {

namespace {

constexpr const char* kEtc = "etc";
constexpr const char* kFstab = "fstab";
constexpr const char* kTemporary = ".fstab.clone-fixup";
constexpr const char* kUuidPrefix = "UUID=";
constexpr const char* kByUuidPrefix = "/dev/disk/by-uuid/";
constexpr mode_t kTemporaryMode = 0600;
constexpr size_t kReadChunk = 65536;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

bool isUuid(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isxdigit(c) || c == '-';
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The first field of an entry line, with the rest kept as it was.
std::string rewriteLine(const std::string& line, const std::string& sourceUuid, const std::string& targetUuid)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
        return line;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos)
        end = line.size();
    const std::string_view field(line.data() + start, end - start);
    for (const std::string_view prefix : {std::string_view(kUuidPrefix), std::string_view(kByUuidPrefix)}) {
        if (field.size() > prefix.size() && field.substr(0, prefix.size()) == prefix
            && equalsIgnoringCase(field.substr(prefix.size()), sourceUuid))
            return line.substr(0, start) + std::string(prefix) + targetUuid + line.substr(end);
    }
    return line;
}

bool readAll(int fd, std::string& text)
{
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return ::fsync(fd) == 0;
}

FstabFixup::Result fail(const char* step)
{
    std::fprintf(stderr, "fstab fix-up: %s failed: %s\n", step, std::strerror(errno));
    return FstabFixup::Result::Failed;
}

} // namespace

std::string FstabFixup::rewriteText(const std::string& text, const std::string& sourceUuid,
    const std::string& targetUuid)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool hasNewline = end != std::string::npos;
        if (!hasNewline)
            end = text.size();
        out += rewriteLine(text.substr(pos, end - pos), sourceUuid, targetUuid);
        if (hasNewline)
            out += '\n';
        pos = end + 1;
    }
    return out;
}

FstabFixup::Result FstabFixup::rewrite(const std::string& targetMountPoint, const std::string& sourceUuid,
    const std::string& targetUuid)
{
    if (!isUuid(sourceUuid) || !isUuid(targetUuid) || targetMountPoint.empty())
        return Result::Failed;
    Fd root(::open(targetMountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid())
        return fail("opening the target");
    Fd etc(::openat(root.get(), kEtc, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!etc.valid())
        return errno == ENOENT ? Result::NoFile : fail("opening etc");
    Fd fstab(::openat(etc.get(), kFstab, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fstab.valid())
        return errno == ENOENT ? Result::NoFile : fail("opening fstab");
    struct stat info {};
    if (::fstat(fstab.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result::Failed;
    std::string text;
    if (!readAll(fstab.get(), text))
        return fail("reading fstab");
    const std::string rewritten = rewriteText(text, sourceUuid, targetUuid);
    if (rewritten == text)
        return Result::Unchanged;

    ::unlinkat(etc.get(), kTemporary, 0);
    Fd temporary(::openat(etc.get(), kTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode));
    if (!temporary.valid())
        return fail("creating the new fstab");
    const bool written = writeAll(temporary.get(), rewritten) && ::fchmod(temporary.get(), info.st_mode & 07777) == 0
        && (::fchown(temporary.get(), info.st_uid, info.st_gid) == 0 || errno == EPERM);
    if (!written || ::renameat(etc.get(), kTemporary, etc.get(), kFstab) != 0) {
        ::unlinkat(etc.get(), kTemporary, 0);
        return fail("replacing fstab");
    }
    return Result::Rewritten;
}

} // namespace qvclone::service
