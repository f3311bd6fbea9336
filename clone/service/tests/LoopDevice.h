#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace qvclone::service::test {

// A free loop device attached to the test's own image file, detached when it
// goes: tests touch no device but the ones they made.
class LoopDevice {
public:
    // Another test may take the free device between asking and attaching:
    // then the next free one is tried.
    static constexpr int kAttempts = 8;

    explicit LoopDevice(const std::string& image)
    {
        for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt)
            attach(image);
    }
    ~LoopDevice()
    {
        if (fd_ < 0)
            return;
        ioctl(fd_, LOOP_CLR_FD);
        close(fd_);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    std::string path() const { return "/dev/" + name_; }

private:
    void attach(const std::string& image)
    {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int number = control >= 0 ? ioctl(control, LOOP_CTL_GET_FREE) : -1;
        if (control >= 0)
            close(control);
        if (number < 0)
            return;
        name_ = "loop" + std::to_string(number);
        fd_ = open(("/dev/" + name_).c_str(), O_RDWR | O_CLOEXEC);
        const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0 && (backing < 0 || ioctl(fd_, LOOP_SET_FD, backing) != 0)) {
            close(fd_);
            fd_ = -1;
        }
        if (backing >= 0)
            close(backing);
    }

    std::string name_;
    int fd_ = -1;
};

} // namespace qvclone::service::test
