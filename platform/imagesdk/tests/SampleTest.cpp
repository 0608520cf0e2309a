/*
 * Makes a sample three times over one CPU memory block and reads the reference counts to show that
 * a sample shares its block and metadata only while it lives. Round 1 carries both parts, while
 * rounds 0 and 2 carry neither, so round 2 would show anything left over from round 1.
 */
#include "SdkSession.h"

namespace {

using namespace UlvoImageSdk;

class SampleTest : public SdkTest::SdkSession {};

TEST_F(SampleTest, ASampleHoldsItsPartsUntilReleasedAndIsMadeAgainClean)
{
    SharedPtr<Platform::IDevice> cpu;
    ASSERT_TRUE(deviceManager().createDevice(Platform::Cpu::platformId(), 0, cpu));
    SharedPtr<Platform::IMemoryAllocator> allocator;
    ASSERT_TRUE(cpu->createMemoryAllocator(0, allocator));
    SharedPtr<Platform::IMemoryBlock> block;
    ASSERT_TRUE(allocator->alloc(16, block));
    SharedPtr<Metadata::IMetaElement> metadata = Metadata::makeMetaElement("frame");

    for (int round = 0; round < 3; ++round) {
        SharedPtr<Transform::IAsyncSample> sample;
        if (round == 1) {
            ASSERT_TRUE(Transform::makeSample(std::uint64_t(round), Types::Rational(30000, 1001), metadata, block, sample));
        } else {
            ASSERT_TRUE(Transform::makeSample(std::uint64_t(round), Types::Rational(25, 1), {}, {}, sample));
        }
        EXPECT_EQ(sample->frameNumber(), std::uint64_t(round));
        // The test's own pointer is one owner and the sample of round 1 is the second.
        EXPECT_EQ(block.useCount(), round == 1 ? 2u : 1u);
        EXPECT_EQ(sample->memory().get(), round == 1 ? block.get() : nullptr);
        EXPECT_EQ(sample->metadata().get(), round == 1 ? metadata.get() : nullptr);
        EXPECT_EQ(sample->rate(), round == 1 ? Types::Rational(30000, 1001) : Types::Rational(25, 1));
        EXPECT_FALSE(sample->future());
        sample.reset();
        // A sample that kept its parts past the reset would leave this at 2 after round 1.
        EXPECT_EQ(block.useCount(), 1u);
        EXPECT_EQ(metadata.useCount(), 1u);
    }
}

} // namespace
