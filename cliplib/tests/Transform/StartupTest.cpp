// Names no unit of the library that registers itself: what this program sees was set up
// during static initialisation, before main.
#include <DalvLib/Transform/CustomTransformRegistrar.h>
#include <UlvoImageSdk/Lifetime.h>
#include <UlvoImageSdk/Platform.h>

#include <gtest/gtest.h>

namespace {

const UlvoImageSdk::Types::UUID kTestTransform("7a1e0c3e-0000-4000-8000-0000000000ff");

// Runs during static initialisation, in whatever order against the library's statics.
const DalvLib::Sdk::CustomTransformRegistrar testRegistrar(
    UlvoImageSdk::Platform::Cpu::platformId(), kTestTransform,
    [](const UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>&) {
        return UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>();
    });

TEST(LibraryStartup, ImageSdkIsInitialisedBeforeMain)
{
    EXPECT_TRUE(UlvoImageSdk::isInitialized());
}

TEST(LibraryStartup, StaticRegistrarFindsARegistry)
{
    EXPECT_TRUE(DalvLib::Sdk::CustomTransformRegistry::instance().contains(UlvoImageSdk::Platform::Cpu::platformId(),
                                                                           kTestTransform));
}

} // namespace
