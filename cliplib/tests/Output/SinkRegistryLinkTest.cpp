// This program names no writer: the registered sink factories must reach it through the library alone.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"

#include <gtest/gtest.h>

namespace {

TEST(ClipSinkRegistry, TheMxfFactoriesComeWithTheLibrary)
{
    auto& registry = DalvLib::Output::ClipSinkFactory::instance();
    EXPECT_NE(registry.create("/tmp/linked.mxf", ""), nullptr);
    try {
        EXPECT_NE(registry.create("/tmp/linked.mxf", "ULVORAW uncompressed"), nullptr);
    } catch (const DalvLib::ErrorValue& e) {
        ADD_FAILURE() << "no ULVORAW writer: " << e.message();
    }
}

} // namespace
