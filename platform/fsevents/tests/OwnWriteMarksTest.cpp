#include "platform/fsevents/OwnWriteMarks.h"

#include <gtest/gtest.h>

using platform::OwnWriteMarks;
using namespace std::chrono_literals;

namespace {

class OwnWriteMarksTest : public ::testing::Test {
protected:
    OwnWriteMarks::Clock::time_point m_now{};
    OwnWriteMarks m_marks{[this] { return m_now; }};
};

TEST_F(OwnWriteMarksTest, MarkHoldsForItsDurationOnItsPathOnly)
{
    m_marks.mark("/w/file", 100ms);
    EXPECT_TRUE(m_marks.isMarked("/w/file"));
    EXPECT_TRUE(m_marks.isMarked("/w/./file/")) << "the same path written differently";
    EXPECT_FALSE(m_marks.isMarked("/w/file2"));
    EXPECT_FALSE(m_marks.isMarked("/w"));
    EXPECT_FALSE(m_marks.isMarked("/w/file/child"));
    m_now += 100ms;
    EXPECT_FALSE(m_marks.isMarked("/w/file"));
}

TEST_F(OwnWriteMarksTest, ALaterShorterMarkDoesNotShortenAnEarlierOne)
{
    m_marks.mark("/w/file", 1000ms);
    m_marks.mark("/w/file", 10ms);
    m_now += 500ms;
    EXPECT_TRUE(m_marks.isMarked("/w/file"));
}

TEST_F(OwnWriteMarksTest, GuardHoldsWhileAliveAndForItsGrace)
{
    {
        OwnWriteMarks::Guard outer(m_marks, {"/w/a", "/w/b"}, 50ms);
        {
            OwnWriteMarks::Guard inner(m_marks, {"/w/a"}, 50ms);
            m_now += 10s;
        }
        m_now += 10s;
        EXPECT_TRUE(m_marks.isMarked("/w/a")) << "the outer guard still holds it";
        EXPECT_TRUE(m_marks.isMarked("/w/b"));
    }
    m_now += 49ms;
    EXPECT_TRUE(m_marks.isMarked("/w/a"));
    m_now += 1ms;
    EXPECT_FALSE(m_marks.isMarked("/w/a"));
    EXPECT_FALSE(m_marks.isMarked("/w/b"));
}

// A download guards what it writes but never removes it: a removal seen
// meanwhile is the user's. The engine's own removals are marked with mark().
TEST_F(OwnWriteMarksTest, OnlyAMarkCoversARemoval)
{
    using Change = OwnWriteMarks::Change;
    m_marks.mark("/w/removed", 100ms);
    OwnWriteMarks::Guard guard(m_marks, {"/w/downloaded"}, 100ms);
    EXPECT_TRUE(m_marks.isMarked("/w/removed", Change::Write));
    EXPECT_TRUE(m_marks.isMarked("/w/removed", Change::Removal));
    EXPECT_TRUE(m_marks.isMarked("/w/downloaded", Change::Write));
    EXPECT_FALSE(m_marks.isMarked("/w/downloaded", Change::Removal));
    m_now += 100ms;
    EXPECT_FALSE(m_marks.isMarked("/w/removed", Change::Removal));
}

} // namespace
