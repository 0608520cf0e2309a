/*
 * Checks a calculator that lists up to four frames to read before jumping to a given frame, and
 * then checks that reads arrive in that order. The plan is stored with the frame nearest the
 * target first and is used up from its back. Once it is empty, reads are compared with the
 * expected frame, which moves one step in the current direction each time. The frame count has to
 * be set before planning, because the plan turns round at the ends of the clip.
 */
#include "DalvLib/Transform/UlvoRawPrechargeCalculator.h"

#include "DalvLib/ErrorValue.h"

#include <gtest/gtest.h>

namespace DalvLib::Sdk {
namespace {

using Frames = std::vector<std::uint64_t>;

struct PlanCase {
    std::uint64_t frameCount;
    std::uint32_t direction;
    std::uint64_t frame;
    Frames plan;
};

TEST(UlvoRawPrechargeCalculator, PlansFourFramesBeforeTheJumpInsideTheClip)
{
    // The plan walks away from the target against the direction and turns at an end without
    // repeating that frame. With 3 frames and target 2 it goes 1, 0, then back up to 1, 2, so the
    // target itself may appear. A clip with fewer than two frames, or a target past the end such
    // as 100 of 100, gives an empty plan.
    const std::vector<PlanCase> cases = {
        {100, UlvoRawPrechargeCalculator::kForward, 50, {49, 48, 47, 46}},
        {100, UlvoRawPrechargeCalculator::kBackward, 50, {51, 52, 53, 54}},
        {100, UlvoRawPrechargeCalculator::kForward, 0, {1, 2, 3, 4}},
        {100, UlvoRawPrechargeCalculator::kBackward, 0, {1, 2, 3, 4}},
        {100, UlvoRawPrechargeCalculator::kForward, 1, {0, 1, 2, 3}},
        {100, UlvoRawPrechargeCalculator::kBackward, 99, {98, 97, 96, 95}},
        {3, UlvoRawPrechargeCalculator::kForward, 2, {1, 0, 1, 2}},
        {2, UlvoRawPrechargeCalculator::kForward, 0, {1, 0, 1, 0}},
        {1, UlvoRawPrechargeCalculator::kForward, 0, {}},
        {1, UlvoRawPrechargeCalculator::kBackward, 0, {}},
        {0, UlvoRawPrechargeCalculator::kForward, 0, {}},
        {100, UlvoRawPrechargeCalculator::kForward, 100, {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.frameCount << " dir " << c.direction << " frame " << c.frame);
        UlvoRawPrechargeCalculator calc;
        calc.setFrameCount(c.frameCount);
        calc.setDirection(c.direction);
        calc.planFrames(c.frame);
        EXPECT_EQ(calc.frames(), c.plan);
    }
}

TEST(UlvoRawPrechargeCalculator, ReadsFollowThePlanFromTheLastEntryThenTheFrame)
{
    UlvoRawPrechargeCalculator calc;
    calc.setEnabled(true);
    calc.setFrameCount(100);
    calc.setExpected(50);
    calc.planFrames(50);
    // The plan for 50 is 49, 48, 47, 46, so the reads take 46 first and 49 last. Only then is 50
    // compared with the expected frame, which moves on to 51.
    for (std::uint64_t f : {46, 47, 48, 49, 50}) {
        calc.recordRead(f);
    }
    EXPECT_TRUE(calc.frames().empty());
    EXPECT_EQ(calc.expected(), 51);
    calc.recordRead(51);
    EXPECT_EQ(calc.expected(), 52);
}

TEST(UlvoRawPrechargeCalculator, TheClipsEndsTurnTheDirection)
{
    UlvoRawPrechargeCalculator calc;
    calc.setEnabled(true);
    calc.setFrameCount(100);
    calc.setExpected(99);
    // Frame 99 is the last of 100, so there is no 100 to expect: the direction flips and 98 comes
    // next.
    calc.recordRead(99);
    EXPECT_EQ(calc.direction(), UlvoRawPrechargeCalculator::kBackward);
    EXPECT_EQ(calc.expected(), 98);
    calc.recordRead(98);
    EXPECT_EQ(calc.expected(), 97);
    // Jumps straight to the other end instead of reading all the frames between; the direction is
    // still backward here.
    calc.setExpected(0);
    calc.recordRead(0);
    EXPECT_EQ(calc.direction(), UlvoRawPrechargeCalculator::kForward);
    EXPECT_EQ(calc.expected(), 1);
}

TEST(UlvoRawPrechargeCalculator, ReadsOutOfOrderAreRefused)
{
    UlvoRawPrechargeCalculator calc;
    calc.setEnabled(true);
    calc.setFrameCount(100);
    calc.setExpected(50);
    calc.planFrames(50);
    try {
        // Frame 49 is part of the plan, but the back entry is 46, and that is the only one
        // accepted now.
        calc.recordRead(49);
        FAIL() << "accepted precharge frame 49 before 46";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_STREQ(e.message(), "Internal: Invalid precharge push frameNr");
    }
    UlvoRawPrechargeCalculator fresh;
    fresh.setEnabled(true);
    fresh.setFrameCount(100);
    try {
        // With neither a plan nor an expected frame even frame 0 is refused, and the message
        // differs from the one for a read that breaks the plan.
        fresh.recordRead(0);
        FAIL() << "accepted a frame while nothing was expected";
    } catch (const ErrorValue& e) {
        EXPECT_STREQ(e.message(), "Internal: Invalid frame push frameNr");
    }
}

TEST(UlvoRawPrechargeCalculator, DisabledRecordsNothing)
{
    UlvoRawPrechargeCalculator calc;
    calc.setFrameCount(100);
    calc.planFrames(50);
    // A new calculator is disabled. Planning still works, but the read neither uses up an entry
    // nor throws, although 7 fits neither the plan nor the expected frame.
    calc.recordRead(7);
    EXPECT_EQ(calc.frames().size(), 4u);
    EXPECT_EQ(calc.expected(), -1);
}

} // namespace
} // namespace DalvLib::Sdk
