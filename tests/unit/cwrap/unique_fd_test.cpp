#include <cwrap/unique_fd.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// A pipe whose write end a test hands to a UniqueFd; the read end tells whether it was closed:
// end of file once every write end is closed, "would block" while one is open.
class UniqueFdOnPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    void TearDown() override { close(m_read); }

    bool write_end_closed() const
    {
        char byte;
        const ssize_t got = read(m_read, &byte, 1);
        if (got == 0)
            return true;
        EXPECT_EQ(got, -1);
        EXPECT_EQ(errno, EAGAIN);
        return false;
    }

    int m_read = -1;
    int m_write = -1;
};

TEST_F(UniqueFdOnPipe, ClosesOnDestruction)
{
    {
        cwrap::UniqueFd fd(m_write);
        EXPECT_TRUE(fd);
        EXPECT_EQ(fd.get(), m_write);
        EXPECT_FALSE(write_end_closed());
    }
    EXPECT_TRUE(write_end_closed());
}

TEST_F(UniqueFdOnPipe, ReleaseHandsTheDescriptorToTheCaller)
{
    int handed = -1;
    {
        cwrap::UniqueFd fd(m_write);
        handed = fd.release();
        EXPECT_FALSE(fd);
        EXPECT_EQ(fd.get(), -1);
    }
    EXPECT_EQ(handed, m_write);
    EXPECT_FALSE(write_end_closed());
    close(handed);
    EXPECT_TRUE(write_end_closed());
}

TEST_F(UniqueFdOnPipe, MoveHandsOverAndAssignmentClosesTheOldOne)
{
    cwrap::UniqueFd target;
    {
        cwrap::UniqueFd fd(m_write);
        target = std::move(fd);
        EXPECT_FALSE(fd);
    }
    EXPECT_FALSE(write_end_closed());
    cwrap::UniqueFd moved(std::move(target));
    EXPECT_FALSE(target);
    moved = cwrap::UniqueFd();
    EXPECT_TRUE(write_end_closed());
}

TEST_F(UniqueFdOnPipe, ResetClosesAndKeepsTheSameDescriptorOpen)
{
    cwrap::UniqueFd fd(m_write);
    fd.reset(m_write); // the one already held: kept, not closed
    EXPECT_FALSE(write_end_closed());
    fd.reset();
    EXPECT_FALSE(fd);
    EXPECT_TRUE(write_end_closed());
}

TEST(UniqueFd, AFailedOpenHoldsNothing)
{
    cwrap::UniqueFd fd(open("/nonexistent-cwrap-test", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(fd);
}

} // namespace
