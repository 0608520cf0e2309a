/*
 * Checks the library's process-wide start and stop through a listener that records messages and
 * counts its releases. One test walks initialize, a refused second initialize, uninitialize and a
 * restart in a single body; the other expects initialize to reject its feature arguments. Both
 * need the library uninitialized on entry and leave it that way.
 */
#include "UlvoImageSdk/Lifetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace UlvoImageSdk;

struct Line {
    int level;
    std::string message;
};

class RecordingListener final : public ILogListener {
public:
    explicit RecordingListener(std::vector<Line>& lines, int& releases) : mLines(lines), mReleases(releases) {}
    void release() override
    {
        ++mReleases;
        delete this;
    }
    Types::UUID interfaceId() const override { return {}; }
    void log(int level, const char* message, const char*, int) override { mLines.push_back({level, message}); }
    void flush() override {}

private:
    // The listener deletes itself in release, so what it saw lives in the test's locals, which
    // must outlive it.
    std::vector<Line>& mLines;
    int& mReleases;
};

TEST(Lifetime, InitializeOnceLogsAndUninitializeDropsTheListener)
{
    std::vector<Line> lines;
    int releases = 0;
    ASSERT_FALSE(isInitialized());
    {
        const Result r = initialize(nullptr, 0, SharedPtr<ILogListener>(new RecordingListener(lines, releases)), "test");
        ASSERT_TRUE(r) << r.msg();
    }
    EXPECT_TRUE(isInitialized());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_EQ(lines[0].message, "UlvoImageSdk 9.0.1 (stand-in) initialized: test");

    const Result again = initialize(nullptr, 0, {}, "");
    EXPECT_FALSE(again);
    EXPECT_STREQ(again.msg(), "initialize: UlvoImageSdk is already initialized");

    EXPECT_EQ(releases, 0);
    uninitialize();
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(isInitialized());
    // Called with nothing initialized; the initialize below must still succeed after it.
    uninitialize();

    ASSERT_TRUE(initialize(nullptr, 0, {}, nullptr));
    uninitialize();
}

TEST(Lifetime, UnknownFeaturesFail)
{
    const Types::UUID feature("353ffc1d-3e6b-4075-9462-b38db743cd1d");
    const Result r = initialize(&feature, 1, {}, "");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.code(), ErrorCode::Unsupported);
    EXPECT_FALSE(isInitialized());
    // A count of 2 without a list is an invalid argument, while null with a count of 0 is accepted
    // above.
    EXPECT_EQ(initialize(nullptr, 2, {}, "").code(), ErrorCode::InvalidArgument);
}

} // namespace
