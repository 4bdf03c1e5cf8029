#include "cwrap/unique_fd.hpp"

#include <unistd.h>

namespace cwrap {

void UniqueFd::reset(int fd) noexcept
{
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (const int old = std::exchange(m_fd, fd); old >= 0 && old != fd)
        (void)close(old);
}

} // namespace cwrap
