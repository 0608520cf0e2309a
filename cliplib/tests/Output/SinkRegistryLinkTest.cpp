// This program names no writer: the registered sink factories must reach it through the library alone.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ClipSinkRegistry, TheMxfFactoriesComeWithTheLibrary)
{
    auto& registry = DalvLib::Output::ClipSinkFactory::instance();
    EXPECT_NE(registry.create("/tmp/linked.mxf", ""), nullptr);
    // An ErrorValue is caught so that its message appears in the failure, beside the check for a
    // null result.
    try {
        EXPECT_NE(registry.create("/tmp/linked.mxf", "ULVORAW uncompressed"), nullptr);
    } catch (const DalvLib::ErrorValue& e) {
        ADD_FAILURE() << "no ULVORAW writer: " << e.message();
    }
}

TEST(ClipSinkRegistry, TheFrameSoundAndCodedMxfFactoriesComeWithTheLibrary)
{
    auto& registry = DalvLib::Output::ClipSinkFactory::instance();
    // std::pair deduces const char* for both members, so literals of different lengths still give
    // one type and the braced list can be looped over.
    for (const auto& [path, codec] : {std::pair{"/tmp/linked_%07d.exr", "exr_zip/f16"}, std::pair{"/tmp/linked.tif", ""},
                                      std::pair{"/tmp/linked.wav", ""}, std::pair{"/tmp/linked.mxf", "ULVORAW VRX"},
                                      std::pair{"/tmp/linked.mxf", "Apple ProRes 4444"}}) {
        // The try sits inside the loop, so one missing writer is reported with its path and codec
        // and the remaining pairs are still checked.
        try {
            EXPECT_NE(registry.create(path, codec), nullptr) << path << " " << codec;
        } catch (const DalvLib::ErrorValue& e) {
            ADD_FAILURE() << "no writer for " << path << " " << codec << ": " << e.message();
        }
    }
}

} // namespace
