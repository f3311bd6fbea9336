/*
 * Wakes a polling reader through an eventfd that request() writes and nothing here reads back, so
 * the descriptor stays readable once a stop is asked for.
 */
#include "platform/fsevents/StopSignal.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

StopSignal::StopSignal()
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , m_error(m_fd < 0 ? errno : 0)
{
}

StopSignal::~StopSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::request()
{
    // Set before the write, so a reader woken by the descriptor already finds the flag true.
    m_requested = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
}

void StopSignal::finish(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace platform
