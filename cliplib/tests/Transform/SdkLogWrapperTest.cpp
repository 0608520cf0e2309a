/*
 * Checks how SDK log lines reach the library's listener and how the SDK is started. The listener
 * is state shared by the whole program, so the tests set or reset it themselves. The start tests
 * pass a replacement initialise function to ImageSdkLifetime::start, which aborts the program when
 * that function reports failure.
 */
#include "DalvLib/Transform/SdkLogWrapper.h"

#include "DalvLib/ILogListener.h"
#include "DalvLib/Transform/ImageSdkLifetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

struct Line {
    int level;
    std::string message, file;
    int line;
    bool operator==(const Line&) const = default;
};

// Keeps copies of the texts, because the pointers passed to log() may belong to temporary strings,
// as they do in the level test below.
class RecordingListener : public DalvLib::ILogListener {
public:
    void log(LogLevel level, const char* message, const char* sourceFile, std::int32_t line) override
    {
        lines.push_back({static_cast<int>(level), message, sourceFile, line});
    }
    std::vector<Line> lines;
};

// Takes the listener out again when the test ends, even after a failed assertion. Declare it after
// the listener, so that it is destroyed first and no pointer to a dead object stays registered.
struct ListenerScope {
    explicit ListenerScope(DalvLib::ILogListener* l) { setLogListener(l); }
    ~ListenerScope() { resetLogListener(); }
};

TEST(SdkLogWrapper, HandsOnLevelsFromWarningAndDropsLower)
{
    RecordingListener recorder;
    ListenerScope scope(&recorder);
    UlvoImageSdk::SharedPtr<UlvoImageSdk::ILogListener> wrapper(new SdkLogWrapper);
    // Levels 0, 1 and -3 lie below the warning level 2 and must vanish. The others keep their
    // order and level, and their line is 40 plus the level, so 2 arrives with 42.
    for (int level : {0, 1, -3, 2, 4, 8}) {
        wrapper->log(level, ("line " + std::to_string(level)).c_str(), "sdk/File.cpp", 40 + level);
    }
    const std::vector<Line> expected = {
        {2, "line 2", "sdk/File.cpp", 42}, {4, "line 4", "sdk/File.cpp", 44}, {8, "line 8", "sdk/File.cpp", 48}};
    EXPECT_EQ(recorder.lines, expected);
}

TEST(SdkLogWrapper, WithoutAListenerLinesAreDropped)
{
    // Clears whatever an earlier test may have left. There is nothing to compare afterwards: the
    // test passes if both calls return normally.
    resetLogListener();
    UlvoImageSdk::SharedPtr<UlvoImageSdk::ILogListener> wrapper(new SdkLogWrapper);
    wrapper->log(2, "nobody listens", "f", 1);
    wrapper->flush();
}

UlvoImageSdk::Result failingInitialize(const UlvoImageSdk::Types::UUID*, std::size_t,
                                       UlvoImageSdk::SharedPtr<UlvoImageSdk::ILogListener>, const char*)
{
    return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Generic, "no licence for this machine");
}

// Answers with success only for the exact arguments expected. The text is examined last, after the
// other three checks have held.
UlvoImageSdk::Result checkingInitialize(const UlvoImageSdk::Types::UUID* features, std::size_t count,
                                        UlvoImageSdk::SharedPtr<UlvoImageSdk::ILogListener> listener,
                                        const char* information)
{
    const bool asExpected = features == nullptr && count == 0 && listener && std::string(information).empty();
    return asExpected ? UlvoImageSdk::Result::success()
                      : UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Generic, "unexpected arguments");
}

TEST(ImageSdkLifetimeDeathTest, FailedInitialisationPrintsTheMessageAndAborts)
{
    // This style runs the test program anew for the dying child, so threads already running in the
    // parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ImageSdkLifetime::start(&failingInitialize), "Failed to initialize SDK: no licence for this machine");
}

TEST(ImageSdkLifetime, StartPassesNoFeaturesAListenerAndAnEmptyText)
{
    // Needs no expectation, since a wrong argument makes checkingInitialize fail and start() would
    // then abort the test program.
    ImageSdkLifetime::start(&checkingInitialize);
}

} // namespace
} // namespace DalvLib::Sdk
