/*
 * Checks how MxfInitializer objects share one library by counting: the first live object starts it
 * and the last one stops it. The fixture puts recordingInit in place of the library's init
 * function; it counts the calls, keeps the configuration and either fails on demand or passes the
 * call on. TearDown takes the hook out again, so later tests start the library directly.
 */
#include "DalvLib/MxfInitializer.h"
#include "InputTestSupport.h"
#include "Metadata/Sdk/LogCapture.h"
#include "Utils/MxfLibraryState.h"

#include "ulvomxf/status.h"

#include <optional>

using namespace DalvLib;

namespace {

// Globals, because the hook is a plain function pointer and cannot carry state of its own.
int gInitCalls = 0;
ulvomxf_config_t gSeenConfig{};
ulvomxf_status_t gFailWith = 0;

ulvomxf_status_t recordingInit(const ulvomxf_config_t* config)
{
    ++gInitCalls;
    gSeenConfig = *config;
    return gFailWith != 0 ? gFailWith : ulvomxf_init(config);
}

class MxfInitializerTest : public testing::Test {
protected:
    void SetUp() override
    {
        gInitCalls = 0;
        gFailWith = 0;
        MxfLibraryState::setInitFunction(&recordingInit);
    }
    void TearDown() override { MxfLibraryState::setInitFunction(nullptr); }
};

TEST_F(MxfInitializerTest, TheFirstStartsAndTheLastStopsTheLibrary)
{
    // The counts below hold only if no initializer is alive yet; otherwise a.emplace() would not
    // start the library.
    ASSERT_EQ(MxfLibraryState::liveInitializers(), 0);
    {
        std::optional<MxfInitializer> a, b;
        // The live count goes 0, 1, 0, 1, 2. Init runs at the two steps from 0 to 1, while c only
        // joins the library that b started.
        a.emplace();
        a.reset();
        b.emplace();
        MxfInitializer c;
        EXPECT_EQ(MxfLibraryState::liveInitializers(), 2);
        EXPECT_EQ(gInitCalls, 2); // a started it, b started it again after a stopped it
    }
    EXPECT_EQ(MxfLibraryState::liveInitializers(), 0);
    const std::uint32_t expected[6] = {33554432, 16384, 16777216, 0, 2, 10000};
    const std::uint32_t seen[6] = {gSeenConfig.static_metadata_buffer_size, gSeenConfig.builder_work_buffer_size,
                                   gSeenConfig.static_state_header_byte_count, gSeenConfig.allocation_mode,
                                   gSeenConfig.max_clip_count, gSeenConfig.frame_count};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(seen[i], expected[i]) << "field " << i;
}

TEST_F(MxfInitializerTest, AFailedStartLeavesTheCountAtZeroAndIsTriedAgain)
{
    gFailWith = -3;
    const std::string text = std::string("ulvomxf_init fails with: ") + ulvomxf_strerror(-3);
    EXPECT_DALV_ERROR(MxfInitializer(), MXF_ERROR, text);
    EXPECT_EQ(MxfLibraryState::liveInitializers(), 0);
    gFailWith = 0;
    {
        MxfInitializer working;
        EXPECT_EQ(MxfLibraryState::liveInitializers(), 1);
    }
    // One failed call and one that worked: the failure was not remembered as a start.
    EXPECT_EQ(gInitCalls, 2);
}

TEST_F(MxfInitializerTest, OnlyLibraryErrorsReachTheListener)
{
    DalvLibTest::LogCapture log;
    MxfInitializer initializer;
    ulvomxf_log(ULVOMXF_LOG_WARNING, "a warning %d", 2);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "broken %s", "partition");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[0].message.rfind("[DalvLib] MXF Lib error: broken partition", 0), 0u) << entries[0].message;
}

} // namespace
