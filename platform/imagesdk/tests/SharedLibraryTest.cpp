#include "UlvoImageSdk/UlvoImageSdk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(SharedLibrary, IsLoadedUnderItsSoname)
{
    std::ifstream maps("/proc/self/maps");
    bool found = false;
    for (std::string line; std::getline(maps, line);) {
        found = found || line.find("libUlvoImageSdk.so.9") != std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_STREQ(UlvoImageSdk::versionString(), "9.0.1");
}

TEST(SharedLibrary, ExportsTheSurface)
{
    using namespace UlvoImageSdk::Metadata;
    UlvoImageSdk::SharedPtr<IMetaElement> e = makeMetaElement(Structural::Elements::colorSpace());
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->setProperty("p", 1, makePropertyValue(std::uint32_t(3))));
    const UlvoImageSdk::Types::StringWrapper xml = to_xml(*e, false);
    UlvoImageSdk::SharedPtr<IMetaElement> back;
    ASSERT_TRUE(from_xml(xml.data(), xml.size(), back));
    EXPECT_STREQ(back->tag(), "colorSpace");
    EXPECT_NE(Reflect::metaDescriptor(UlvoImageSdk::Look::Elements::lookDescriptor()), nullptr);
    // A Result thrown in here is caught as the library's type.
    try {
        throw UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::NoData, "none");
    } catch (const UlvoImageSdk::Result& r) {
        EXPECT_EQ(r.code(), UlvoImageSdk::ErrorCode::NoData);
    }
}

} // namespace
