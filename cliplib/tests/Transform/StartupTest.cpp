// Names no unit of the library that registers itself: what this program sees was set up
// during static initialisation, before main.
#include <UlvoImageSdk/Lifetime.h>

#include <gtest/gtest.h>

namespace {

TEST(LibraryStartup, ImageSdkIsInitialisedBeforeMain)
{
    EXPECT_TRUE(UlvoImageSdk::isInitialized());
}

} // namespace
