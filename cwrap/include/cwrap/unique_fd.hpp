#pragma once

// An owned file descriptor.

#include <utility>

namespace cwrap {

// Closes its descriptor on destruction, on `reset` and when another is moved in. -1 is none.
// `release()` hands the descriptor to the caller, who closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (a failing close is not reported) and holds `fd` instead.
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

} // namespace cwrap
